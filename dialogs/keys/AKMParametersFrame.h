// The key-media frame that the four key dialogs embed: the media types as icons, the media
// of the chosen type, the media and key passwords, "use the media password", and a Caps
// Lock and input-language indicator. Its widgets only mirror a KeyMediaFrameState; the
// dialog routes every event through the state and then calls syncFrom.
#pragma once

#include "dialogs/logic/KeyMediaFrameState.h"
#include "platform/qt/Keyboard.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;

class TAKMParametersFrame : public QWidget {
    Q_OBJECT
public:
    TAKMParametersFrame(bool lowColour, QWidget* parent);
    ~TAKMParametersFrame() override;

    // Mirrors the state in the widgets (no events are raised by it).
    void syncFrom(const qvdlg::KeyMediaFrameState& state);
    // Adds a label and a field below the frame's own password rows.
    void addRow(QLabel* label, QWidget* field);
    // Starts the keyboard watch and switches to the US English layout until the frame ends;
    // without a keyboard service the indicator stays hidden.
    void startKeyboardWatch();
    // Wipes the password edits.
    void wipe();

    QLabel* KMTypeLabel;
    QListWidget* KMTypeListView;
    QLabel* KMNameLabel;
    QComboBox* KMNameComboBox;
    QPushButton* RefreshNamesButton;
    QLabel* KMPasswordLabel;
    QLineEdit* KMPasswordEdit;
    QLabel* KeysPasswordLabel;
    QLineEdit* KeysPasswordEdit;
    QCheckBox* UseKMPasswordAsKeysPasswordCheckBox;
    QWidget* KeyboardStatePanel;
    QLabel* KSWarningImage;
    QLabel* KSWarning16Image;
    QLabel* KSLabel;
    QLabel* KLWatcherPanel;
    QTimer* KSWTimer;

public slots:
    // One tick of the keyboard watch.
    void KSWTimerTimer();

private:
    bool lowColour_;
    QGridLayout* grid_;
    std::optional<keyboard::UsLayoutScope> usLayout_;
};
