// The help buttons of the editor windows: the program's help file when it is there,
// otherwise a plain word that help is not available yet. The topic goes to the log, so a
// help file that gains topics can be matched against what users asked for.
#pragma once

class QWidget;

void ShowHelpTopic(int Topic, QWidget* Owner);
