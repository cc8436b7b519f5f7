// What the editor windows share: the bottom bar with "Допомога", "OK" and "Скасувати", and
// the help buttons' action, the program's one (ShowHelp, client/ui/main/HelpLinks.h). The
// topic goes to the log, so a help file that gains topics can be matched against what
// users asked for.
#pragma once

class QHBoxLayout;
class QPushButton;
class QWidget;

// Makes the three buttons (OK the default one) and returns their bar.
QHBoxLayout* MakeButtonBar(QWidget* Window, QPushButton*& Help, QPushButton*& Ok, QPushButton*& Cancel);
void ShowHelpTopic(int Topic, QWidget* Owner);
