/*
 * Decides what the four key dialogs ask for, refuse and hand back, on top of the shared key-media
 * frame state. Each frame event runs the frame's own rule first and then applyDialogRules, which
 * takes away or adds fields for the dialog's kind. The caller is expected to run show before the
 * other methods, then confirmProblem, and to read result only once no problem is left. The enabled
 * flags tie these steps together: the checks treat a disabled field as not asked, and result
 * replaces or empties the media and key passwords by them. Password texts are wiped when fields
 * are disabled, when the dialog is shown and on destruction.
 */
#include "dialogs/logic/KeyDialogState.h"

#include "dialogs/logic/Passwords.h"
#include "dialogs/logic/Secrets.h"

namespace qvdlg {
namespace {

const QString kReadInstruction = QStringLiteral(
    "Встановіть носій ключової інформації у пристрій зчитування чи підключіть криптографічний "
    "модуль, вкажіть його параметри та пароль захисту ключа");

} // namespace

// The result holds its own password strings, so they are wiped here, separately from the fields of
// the state they came from.
KeyDialogResult::~KeyDialogResult() {
    wipe(mediaPassword);
    wipe(keyPassword);
    wipe(newKeyPassword);
}

// The options are copied, but the frame keeps a reference to the source, so the source must
// outlive this state.
KeyDialogState::KeyDialogState(const KeyDialogOptions& options, KeyMediaSource& source)
    : frame(source), options_(options) {}

// Only the three fields declared by this class are wiped here; the frame's destructor wipes the
// media and key passwords.
KeyDialogState::~KeyDialogState() {
    wipe(keyRepeat.text);
    wipe(newPassword.text);
    wipe(newRepeat.text);
}

// The saved choice is restored first, so that it still stands when no full preset is given. The
// dialog's rules come last because loading and selecting enable the key password without knowing
// the dialog's kind.
void KeyDialogState::show(const std::optional<Qv_KEY_MEDIA_PARAMETERS>& saved) {
    frame.load(saved);
    // Both indices are needed: a preset type of 2 with a device of -1 is ignored as a whole, and
    // the saved choice stays.
    if (options_.kind == KeyDialogKind::Read && options_.presetType != -1 &&
        options_.presetDevice != -1) {
        frame.selectType(options_.presetType);
        // A row outside the type list has left selectedType at -1 with the fields disabled.
        // Selecting a medium then would enable the password fields again through mediumChanged.
        if (frame.selectedType >= 0) {
            frame.selectMedium(options_.presetDevice);
        }
    }
    // The state may be shown more than once; load has already wiped the frame's two passwords, and
    // these three are outside its reach.
    wipe(keyRepeat.text);
    wipe(newPassword.text);
    wipe(newRepeat.text);
    applyDialogRules();
}

// The order matters: the frame may enable the key password for a type that has media, and the
// dialog's rules must then disable it again, as in the destroy dialog.
void KeyDialogState::selectType(int row) {
    frame.selectType(row);
    applyDialogRules();
}

void KeyDialogState::refresh() {
    frame.refresh();
    applyDialogRules();
}

void KeyDialogState::selectMedium(int index) {
    frame.selectMedium(index);
    applyDialogRules();
}

void KeyDialogState::setUseMediaPassword(bool checked) {
    frame.setUseMediaPassword(checked);
    applyDialogRules();
}

// Text for a disabled field, or for a value that names no password field, is dropped. The old text
// is wiped before the assignment, which would otherwise let go of its characters unwiped. For that
// reason the argument must not be the field's own string.
void KeyDialogState::setText(KeyField which, const QString& text) {
    if (PasswordField* f = field(which); f && f->enabled) {
        wipe(f->text);
        f->text = text;
    }
}

// An enabled list can still have no selection, since selectMedium turns an index out of range into
// -1.
bool KeyDialogState::mediumChosen() const {
    return frame.mediaListEnabled && frame.selectedMedium >= 0;
}

// Works from the frame's present state alone, so it can run repeatedly, and it has to run after
// every frame event because the frame resets its flags without regard to the dialog.
void KeyDialogState::applyDialogRules() {
    // The option counts only for read and write; the change dialog still asks for the present key
    // password when it is set.
    const bool noKeyPassword =
        options_.kind == KeyDialogKind::Destroy ||
        (options_.keyPasswordNotAsked &&
         (options_.kind == KeyDialogKind::Read || options_.kind == KeyDialogKind::Write));
    if (noKeyPassword) {
        disableField(frame.keyPassword);
        // With the box left enabled, ticking and clearing it would make applyCheckBox enable the
        // key password again.
        frame.useMediaPasswordEnabled = false;
    }
    switch (options_.kind) {
    case KeyDialogKind::Write:
        // The repeat follows the key password. Ticking the media password box disables the key
        // password, so the repeat is wiped and disabled with it.
        if (noKeyPassword || !frame.keyPassword.enabled) {
            disableField(keyRepeat);
        } else {
            keyRepeat.enabled = true;
        }
        break;
    case KeyDialogKind::ChangePassword:
        // The new password is asked whenever a medium is chosen, also while the present
        // key password is taken from the media password: the key always gets a new one.
        if (mediumChosen()) {
            newPassword.enabled = true;
            newRepeat.enabled = true;
        } else {
            disableField(newPassword);
            disableField(newRepeat);
        }
        break;
    default:
        break;
    }
}

KeyDialogTexts KeyDialogState::texts() const {
    KeyDialogTexts t;
    switch (options_.kind) {
    case KeyDialogKind::Read:
        // A given caption wins over parametersOnly: with both set, the title is the caption and
        // the button is the one of an ordinary read.
        if (options_.caption) {
            t.title = *options_.caption;
            t.captionGiven = true;
            t.instruction = kReadInstruction;
            t.confirmButton = QStringLiteral("Зчитати");
        } else if (options_.parametersOnly) {
            t.title = QStringLiteral("Параметри носія ключової інформації");
            t.instruction = QStringLiteral(
                "Встановіть (за необхідністю) носій ключової інформації у пристрій зчитування чи "
                "підключіть криптографічний модуль, вкажіть його параметри та пароль захисту "
                "ключа");
            t.confirmButton = QStringLiteral("ОК");
        } else {
            t.title = QStringLiteral("Зчитування особистого ключа");
            t.instruction = kReadInstruction;
            t.confirmButton = QStringLiteral("Зчитати");
        }
        break;
    case KeyDialogKind::Write:
        t.title = QStringLiteral("Запис особистого ключа");
        t.instruction = QStringLiteral(
            "Встановіть носій ключової інформації у пристрій запису чи підключіть "
            "криптографічний модуль, вкажіть його параметри та пароль захисту особистого "
            "ключа");
        t.confirmButton = QStringLiteral("Записати");
        t.helpShown = true;
        break;
    case KeyDialogKind::ChangePassword:
        t.title = QStringLiteral("Зміна пароля захисту особистого ключа");
        t.instruction = QStringLiteral(
            "Встановіть носій ключової інформації у пристрій зчитування чи підключіть "
            "криптографічний модуль, вкажіть його параметри та старий і новий паролі захисту");
        t.confirmButton = QStringLiteral("Виконати");
        t.helpShown = true;
        break;
    case KeyDialogKind::Destroy:
        t.title = QStringLiteral("Знищення особистого ключа");
        t.instruction = QStringLiteral(
            "Встановіть носій ключової інформації у пристрій зчитування чи підключіть "
            "криптографічний модуль та вкажіть його параметри");
        t.confirmButton = QStringLiteral("Виконати");
        break;
    }
    return t;
}

// The media password comes before the key password, and a disabled field is never chosen.
KeyField KeyDialogState::activationFocus() const {
    if (options_.kind == KeyDialogKind::Destroy) {
        return frame.mediaPassword.enabled ? KeyField::MediaPassword : KeyField::None;
    }
    if (frame.mediaPassword.enabled) {
        return KeyField::MediaPassword;
    }
    if (frame.keyPassword.enabled) {
        return KeyField::KeyPassword;
    }
    return KeyField::None;
}

// The checks run from the choice of medium to the passwords, and the first failure ends them, so
// the operator sees one message at a time with the focus on the field to correct.
std::optional<KeyDialogState::Problem> KeyDialogState::confirmProblem() const {
    const KeyField listFocus = frame.mediaListEnabled ? KeyField::MediaList : KeyField::None;
    // A disabled field is not missing: a medium without a password passes the media password
    // check.
    const auto empty = [](const PasswordField& f) { return f.enabled && f.text.isEmpty(); };
    const bool destroy = options_.kind == KeyDialogKind::Destroy;

    // Only the read dialog names a missing type. In the others an unselected type has emptied and
    // disabled the media list, so the next check stops them.
    if (options_.kind == KeyDialogKind::Read && frame.selectedType < 0) {
        return Problem{QStringLiteral("Не вказано тип носія ключової інформації"), listFocus};
    }
    if (!mediumChosen()) {
        return Problem{destroy ? QStringLiteral("Не вказано назву НКІ")
                               : QStringLiteral("Не вказано назву носія ключової інформації"),
                       listFocus};
    }
    if (empty(frame.mediaPassword)) {
        return Problem{QStringLiteral("Не вказано пароль доступу до носія ключової інформації"),
                       KeyField::MediaPassword};
    }
    const QString noKeyPassword = QStringLiteral("Не вказано пароль захисту особистого ключа");
    switch (options_.kind) {
    case KeyDialogKind::Read:
        if (!options_.keyPasswordNotAsked && empty(frame.keyPassword)) {
            return Problem{noKeyPassword, KeyField::KeyPassword};
        }
        break;
    case KeyDialogKind::Write:
        // When the media password serves for the key, the key password is disabled and there is
        // nothing to repeat, so all three checks are skipped.
        if (!options_.keyPasswordNotAsked && frame.keyPassword.enabled) {
            if (frame.keyPassword.text.isEmpty()) {
                return Problem{noKeyPassword, KeyField::KeyPassword};
            }
            if (keyRepeat.text.isEmpty()) {
                return Problem{QStringLiteral("Не вказано повторно пароль захисту особистого ключа"),
                               KeyField::KeyRepeat};
            }
            // The comparison is exact, including case: "Abc1" and "abc1" do not match. Both texts
            // are known to be filled by now, so a missing repeat gets its own message.
            if (frame.keyPassword.text != keyRepeat.text) {
                return Problem{QStringLiteral(
                                   "Пароль захисту особистого ключа та його повтор не співпадають"),
                               KeyField::KeyPassword};
            }
        }
        break;
    case KeyDialogKind::ChangePassword:
        // This is the present key password, needed only while it is not taken from the media
        // password.
        if (empty(frame.keyPassword)) {
            return Problem{noKeyPassword, KeyField::KeyPassword};
        }
        // Never an empty new password, whatever the fields' state.
        if (newPassword.text.isEmpty()) {
            return Problem{QStringLiteral("Не вказано новий пароль захисту особистого ключа"),
                           KeyField::NewPassword};
        }
        if (newRepeat.text.isEmpty()) {
            return Problem{QStringLiteral("Не вказано повторно новий пароль захисту особистого ключа"),
                           KeyField::NewRepeat};
        }
        if (newPassword.text != newRepeat.text) {
            return Problem{QStringLiteral("Новий пароль захисту особистого ключа та його повтор не "
                                          "співпадають"),
                           KeyField::NewPassword};
        }
        break;
    case KeyDialogKind::Destroy:
        break;
    }
    // Text the edits should not have let through (set from outside, or pasted round the
    // edit's own check): refused, never cut.
    for (KeyField which : {KeyField::MediaPassword, KeyField::KeyPassword, KeyField::KeyRepeat,
                           KeyField::NewPassword, KeyField::NewRepeat}) {
        const PasswordField* f = field(which);
        // Disabled fields are skipped because result does not take their text for the media or key
        // password.
        if (f && f->enabled) {
            if (auto problem = passwordTextProblem(f->text)) {
                return Problem{*problem, which};
            }
        }
    }
    return std::nullopt;
}

// Picks the password that will protect the key. When writing with the key password disabled, that
// is the media password, the same fallback as in result. When changing, only the new password
// counts, and nullopt means there is nothing to ask about.
std::optional<QString> KeyDialogState::qualitySubject() const {
    if (options_.kind == KeyDialogKind::Write && !options_.keyPasswordNotAsked) {
        return frame.keyPassword.enabled ? frame.keyPassword.text : frame.mediaPassword.text;
    }
    if (options_.kind == KeyDialogKind::ChangePassword && !newPassword.text.isEmpty()) {
        return newPassword.text;
    }
    return std::nullopt;
}

bool KeyDialogState::savesChoice() const {
    return options_.kind == KeyDialogKind::Read && !options_.keyPasswordNotAsked;
}

// Makes no checks of its own, so confirmProblem must have returned nullopt first.
KeyDialogResult KeyDialogState::result() const {
    KeyDialogResult r;
    // The row equals the library's type index, because load numbers the rows from 0 without gaps.
    r.typeIndex = frame.selectedType;
    r.deviceIndex = frame.selectedMedium;
    r.mediaPassword = frame.mediaPassword.enabled ? frame.mediaPassword.text : QString();
    // A disabled key password falls back to the media password: with "m1" typed for the medium and
    // the box ticked, both come out as "m1". The same happens when the dialog asks no key
    // password, and both are empty if the medium takes none.
    r.keyPassword = frame.keyPassword.enabled ? frame.keyPassword.text : r.mediaPassword;
    r.newKeyPassword = newPassword.text;
    return r;
}

// Reuses the const lookup; casting const away is allowed because this overload runs on a non-const
// object.
PasswordField* KeyDialogState::field(KeyField which) {
    return const_cast<PasswordField*>(std::as_const(*this).field(which));
}

const PasswordField* KeyDialogState::field(KeyField which) const {
    switch (which) {
    case KeyField::MediaPassword: return &frame.mediaPassword;
    case KeyField::KeyPassword: return &frame.keyPassword;
    case KeyField::KeyRepeat: return &keyRepeat;
    case KeyField::NewPassword: return &newPassword;
    case KeyField::NewRepeat: return &newRepeat;
    // None and MediaList have no text behind them, so callers must check for null.
    default: return nullptr;
    }
}

} // namespace qvdlg
