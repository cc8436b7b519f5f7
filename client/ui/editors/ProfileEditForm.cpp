/*
 * Lets the user edit one profile in a modal dialog with three tabs and keeps the dialog's widgets
 * in step with FEditing, which holds the profile and its accounts. SetProfileId loads the profile
 * and copies it into the widgets; OkClick reads the widgets back as TProfileInputs, has them
 * checked, saves them and closes the window. The account actions work on FEditing at once and then
 * rebuild the list from it. FFilling and FSwitchingPages tell the handlers that the code, not the
 * user, is changing things. User edits raise a flag in FEditing that makes reject ask before
 * closing.
 */
#include "client/ui/editors/ProfileEditForm.h"

#include "client/services/core/Dialogs.h"
#include "client/ui/editors/EditorParts.h"
#include "client/ui/editors/MailAccountEditForm.h"
#include "client/ui/startup/ClientApplication.h"

#include "platform/qt/Prompts.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The object name is more than a label: OkClick looks up the field of a failed check by this name,
// so renaming one here can break the jump to that field.
QLineEdit* Edit(QWidget* Parent, const char* Name) {
    auto* edit = new QLineEdit(Parent);
    edit->setObjectName(QLatin1String(Name));
    return edit;
}

QCheckBox* Check(QWidget* Parent, const char* Name, const QString& Text) {
    auto* box = new QCheckBox(Text, Parent);
    box->setObjectName(QLatin1String(Name));
    return box;
}

// The default action gives the button its text and enabled state and is triggered by a click, so a
// button and the context menu entry of the same action cannot drift apart.
QToolButton* ToolButton(QWidget* Parent, QAction* Action) {
    auto* button = new QToolButton(Parent);
    button->setDefaultAction(Action);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

} // namespace

TProfileEditForm::TProfileEditForm(QWidget* Owner) : QDialog(Owner) {
    setObjectName(QStringLiteral("ProfileEditForm"));
    setWindowTitle(QStringLiteral("Параметри підприємства"));

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    // The order of the addTab calls fixes the page numbers: 0 general, 1 catalog, 2 mail. The help
    // topics, failure->Page and the setCurrentIndex(0) calls rely on it.
    TabGeneral = BuildGeneralPage();
    TabCatalog = BuildCatalogPage();
    TabMail = BuildMailPage();
    PageControl->addTab(TabGeneral, QStringLiteral("Загальні"));
    PageControl->addTab(TabCatalog, QStringLiteral("Каталог"));
    PageControl->addTab(TabMail, QStringLiteral("Електронна пошта"));

    QHBoxLayout* bottom = MakeButtonBar(this, ButtonHelp, ButtonOK, ButtonCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl, 1);
    layout->addLayout(bottom);
    resize(560, 420);

    // Connected after the tabs are added, because adding the first tab already changes the current
    // index and would call PageChanged during construction.
    connect(PageControl, &QTabWidget::currentChanged, this, &TProfileEditForm::PageChanged);
    connect(ButtonOK, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, &TProfileEditForm::reject);
    // One help topic per page, in tab order: page 0 opens 1031, page 1 opens 1032 and page 2 opens
    // 1033. A new tab in the middle would shift the topics after it.
    connect(ButtonHelp, &QPushButton::clicked, this,
            [this] { ShowHelpTopic(1031 + PageControl->currentIndex(), this); });
}

QWidget* TProfileEditForm::BuildGeneralPage() {
    auto* page = new QWidget(this);
    EditOrganization = Edit(page, "EditOrganization");
    EditEDRPO = Edit(page, "EditEDRPO");
    EditEDRPO->setMaxLength(10);
    CheckBoxUseDirectorSign = Check(page, "CheckBoxUseDirectorSign",
                                    QStringLiteral("Використовувати підпис директора / приватного підприємця"));
    // The director's signature is shown as a fixed choice: the box is checked, cannot be clicked
    // and is not read by Inputs().
    CheckBoxUseDirectorSign->setChecked(true);
    CheckBoxUseDirectorSign->setEnabled(false);
    CheckBoxUseStampSign = Check(page, "CheckBoxUseStampSign", QStringLiteral("Використовувати печатку підприємства"));
    CheckBoxUseAccountantSign = Check(page, "CheckBoxUseAccountantSign",
                                      QStringLiteral("Використовувати підпис бухгалтера"));
    CheckBoxSeparateSign = Check(page, "CheckBoxSeparateSign", QStringLiteral("Використовувати роздільне підписування"));
    RadioButtonSaveToFile = new QRadioButton(QStringLiteral("Зберегти у файл"), page);
    RadioButtonSaveToFile->setObjectName(QStringLiteral("RadioButtonSaveToFile"));
    RadioButtonSendViaEmail = new QRadioButton(QStringLiteral("Відправити електронною поштою"), page);
    RadioButtonSendViaEmail->setObjectName(QStringLiteral("RadioButtonSendViaEmail"));

    auto* signs = new QGroupBox(QStringLiteral("Підписи"), page);
    auto* signLayout = new QVBoxLayout(signs);
    for (QCheckBox* box : {CheckBoxUseDirectorSign, CheckBoxUseStampSign, CheckBoxUseAccountantSign,
                           CheckBoxSeparateSign}) {
        signLayout->addWidget(box);
    }
    auto* after = new QGroupBox(QStringLiteral("Після захисту звітів"), page);
    auto* afterLayout = new QVBoxLayout(after);
    // The layout moves both radio buttons into the same group box. Buttons with one parent exclude
    // each other, so no QButtonGroup is needed.
    afterLayout->addWidget(RadioButtonSaveToFile);
    afterLayout->addWidget(RadioButtonSendViaEmail);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("Назва організації або ПІБ підприємця:"), page));
    layout->addWidget(EditOrganization);
    layout->addWidget(new QLabel(QStringLiteral("Код ЄДРПОУ / ДРФО або серія та номер паспорту:"), page));
    layout->addWidget(EditEDRPO);
    layout->addWidget(signs);
    layout->addWidget(after);
    layout->addStretch();

    // textEdited reports typing but not setText, so filling the fields from code does not count as
    // a change.
    for (QLineEdit* edit : {EditOrganization, EditEDRPO}) {
        connect(edit, &QLineEdit::textEdited, this, &TProfileEditForm::MarkChanged);
    }
    // clicked is not emitted by setChecked. StampClicked and AccountantClicked can therefore set
    // each other's box without calling each other.
    connect(CheckBoxUseStampSign, &QCheckBox::clicked, this, &TProfileEditForm::StampClicked);
    connect(CheckBoxUseAccountantSign, &QCheckBox::clicked, this, &TProfileEditForm::AccountantClicked);
    connect(CheckBoxSeparateSign, &QCheckBox::clicked, this, &TProfileEditForm::MarkChanged);
    for (QRadioButton* radio : {RadioButtonSaveToFile, RadioButtonSendViaEmail}) {
        connect(radio, &QRadioButton::clicked, this, &TProfileEditForm::MarkChanged);
        // toggled, unlike clicked, also fires when FillInputs sets the buttons, so the mail tab
        // follows the loaded value too. A switch fires it for both buttons; UpdateMailPage just
        // reads the state again, so the second run changes nothing.
        connect(radio, &QRadioButton::toggled, this, &TProfileEditForm::UpdateMailPage);
    }
    return page;
}

QWidget* TProfileEditForm::BuildCatalogPage() {
    auto* page = new QWidget(this);
    EditCatalogOutTavir = Edit(page, "EditCatalogOutTavir");
    ButtonSelectCatalog = new QPushButton(QStringLiteral("Обрати каталог"), page);
    ButtonSelectCatalog->setObjectName(QStringLiteral("ButtonSelectCatalog"));
    auto* line = new QHBoxLayout;
    line->addWidget(EditCatalogOutTavir, 1);
    line->addWidget(ButtonSelectCatalog);
    auto* layout = new QVBoxLayout(page);
    auto* caption = new QLabel(QStringLiteral("Каталог для підписаних звітів та квитанцій Тавірської інспекції:"), page);
    caption->setWordWrap(true);
    layout->addWidget(caption);
    layout->addLayout(line);
    layout->addStretch();
    connect(EditCatalogOutTavir, &QLineEdit::textEdited, this, &TProfileEditForm::MarkChanged);
    connect(ButtonSelectCatalog, &QPushButton::clicked, this, &TProfileEditForm::SelectCatalogClick);
    return page;
}

QWidget* TProfileEditForm::BuildMailPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("TabMail"));
    ListViewAccounts = new QListWidget(page);
    ListViewAccounts->setObjectName(QStringLiteral("ListViewAccounts"));
    ListViewAccounts->setContextMenuPolicy(Qt::ActionsContextMenu);
    ListViewAccounts->setIconSize(QSize(16, 16));
    ActionAddAccount = new QAction(QStringLiteral("Додати акаунт"), page);
    ActionEditAccount = new QAction(QStringLiteral("Редагувати"), page);
    ActionDeleteAccount = new QAction(QStringLiteral("Видалити"), page);
    ActionMakeMain = new QAction(QStringLiteral("Зробити основним"), page);
    auto* tools = new QHBoxLayout;
    for (QAction* action : {ActionAddAccount, ActionEditAccount, ActionDeleteAccount, ActionMakeMain}) {
        // With Qt::ActionsContextMenu the list builds its context menu from the actions added
        // here.
        ListViewAccounts->addAction(action);
        tools->addWidget(ToolButton(page, action));
    }
    tools->addStretch();
    EditEmailTavir = Edit(page, "EditEmailTavir");
    // Shown for information: FillInputs sets it from FEditing and Inputs() does not read it back.
    EditEmailTavir->setReadOnly(true);

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(tools);
    layout->addWidget(ListViewAccounts, 1);
    layout->addWidget(new QLabel(QStringLiteral("Поштова адреса серверу Тавір"), page));
    layout->addWidget(EditEmailTavir);

    connect(ActionAddAccount, &QAction::triggered, this, &TProfileEditForm::AddAccountExecute);
    connect(ActionEditAccount, &QAction::triggered, this, &TProfileEditForm::EditAccountExecute);
    connect(ActionDeleteAccount, &QAction::triggered, this, &TProfileEditForm::DeleteAccountExecute);
    connect(ActionMakeMain, &QAction::triggered, this, &TProfileEditForm::MakeMainExecute);
    connect(ListViewAccounts, &QListWidget::itemDoubleClicked, this, [this] { EditAccountExecute(); });
    return page;
}

// Prepare has to come first, since FillInputs copies whatever FEditing holds at that moment.
void TProfileEditForm::SetProfileId(int32_t Value) {
    FEditing.Prepare(Value);
    FillInputs();
}

void TProfileEditForm::FillInputs() {
    // While this is set, MarkChanged does nothing and PageChanged neither checks the code nor
    // derives a folder.
    FFilling = true;
    const TProfileInputs in = FEditing.Inputs();
    EditOrganization->setText(in.Name);
    EditEDRPO->setText(in.Code);
    CheckBoxUseStampSign->setChecked(in.Stamp);
    CheckBoxUseAccountantSign->setChecked(in.Accountant);
    CheckBoxSeparateSign->setChecked(in.Separate);
    RadioButtonSendViaEmail->setChecked(in.SendViaEmail);
    // Both calls are needed. Qt refuses to uncheck the checked button of an exclusive pair, so if
    // mail was chosen and SendViaEmail is false, the line above has no effect and checking this
    // button is what clears the other.
    RadioButtonSaveToFile->setChecked(!in.SendViaEmail);
    EditCatalogOutTavir->setText(in.CatalogTavir);
    EditEmailTavir->setText(FEditing.GatewayAddress());
    // Runs after the three boxes are set, because it derives the separate-signing state from the
    // other two and may clear a loaded value.
    UpdateSeparateSign();
    UpdateMailPage();
    FillAccounts();
    PageControl->setCurrentIndex(0);
    // Cleared last, so that nothing done while filling leaves a freshly opened profile marked as
    // changed.
    FEditing.SetDataWasChanged(false);
    FFilling = false;
}

TProfileInputs TProfileEditForm::Inputs() const {
    TProfileInputs in;
    in.Name = EditOrganization->text();
    in.Code = EditEDRPO->text();
    in.Stamp = CheckBoxUseStampSign->isChecked();
    in.Accountant = CheckBoxUseAccountantSign->isChecked();
    in.Separate = CheckBoxSeparateSign->isChecked();
    in.SendViaEmail = RadioButtonSendViaEmail->isChecked();
    in.CatalogTavir = EditCatalogOutTavir->text();
    return in;
}

// Rows are added in the order of FEditing.Accounts(), so a row number is also an account index;
// SelectedAccount depends on that. Rebuilding drops the selection, so the user has to select a
// line again before the next action.
void TProfileEditForm::FillAccounts() {
    ListViewAccounts->clear();
    const QIcon mainIcon = style()->standardIcon(QStyle::SP_DialogApplyButton);
    QPixmap blank(ListViewAccounts->iconSize());
    blank.fill(Qt::transparent); // keeps the other lines in line with the main one
    for (int i = 0; i < FEditing.Accounts().size(); ++i) {
        auto* item = new QListWidgetItem(FEditing.AccountLine(i), ListViewAccounts);
        item->setIcon(FEditing.IsMain(i) ? mainIcon : QIcon(blank));
    }
}

void TProfileEditForm::MarkChanged() {
    if (!FFilling) {
        FEditing.SetDataWasChanged(true);
    }
}

// Together with AccountantClicked this keeps one rule for clicks: the accountant's signature
// implies the stamp. With both boxes on, clearing the stamp clears the accountant as well, and
// UpdateSeparateSign then clears and disables separate signing.
void TProfileEditForm::StampClicked() {
    if (!CheckBoxUseStampSign->isChecked()) {
        CheckBoxUseAccountantSign->setChecked(false);
    }
    UpdateSeparateSign();
    MarkChanged();
}

// The other half of the rule: checking the accountant turns the stamp on, while unchecking the
// accountant leaves the stamp as it is.
void TProfileEditForm::AccountantClicked() {
    if (CheckBoxUseAccountantSign->isChecked()) {
        CheckBoxUseStampSign->setChecked(true);
    }
    UpdateSeparateSign();
    MarkChanged();
}

void TProfileEditForm::UpdateSeparateSign() {
    // The director's signature is fixed, so one more box already makes two. Both boxes are tested
    // because FillInputs sets them as loaded, without applying the rule of the click handlers.
    const bool several = CheckBoxUseStampSign->isChecked() || CheckBoxUseAccountantSign->isChecked();
    CheckBoxSeparateSign->setEnabled(several);
    if (!several) {
        CheckBoxSeparateSign->setChecked(false);
    }
}

void TProfileEditForm::UpdateMailPage() {
    // Hiding the page in view moves the view elsewhere: that is no visit by the user.
    const bool wasSwitching = FSwitchingPages;
    FSwitchingPages = true;
    // A hidden tab keeps its index, so page numbers stay the same whether or not mail is chosen.
    PageControl->setTabVisible(PageControl->indexOf(TabMail), RadioButtonSendViaEmail->isChecked());
    // The earlier value is restored rather than false, so a nested call does not end the guard of
    // an outer one.
    FSwitchingPages = wasSwitching;
}

void TProfileEditForm::PageChanged(int Index) {
    // The catalog page is entered only with a valid code.
    if (FFilling || FSwitchingPages || Index != PageControl->indexOf(TabCatalog)) {
        return;
    }
    if (const auto failure = profileedit::CheckCode(EditEDRPO->text())) {
        // Goes back before the warning, so the message appears over the page with the code and the
        // field can take focus afterwards. The nested PageChanged call gets index 0 and returns at
        // once.
        PageControl->setCurrentIndex(0);
        ShowWarning(failure->Message, this);
        EditEDRPO->setFocus();
        return;
    }
    TProfileInputs in = Inputs();
    FEditing.DeriveCatalog(in);
    // DeriveCatalog works on a copy of the inputs, and the field is touched just when the folder
    // differs. setText emits no textEdited, so the form does not mark this as a user's change.
    if (in.CatalogTavir != EditCatalogOutTavir->text()) {
        EditCatalogOutTavir->setText(in.CatalogTavir);
    }
}

void TProfileEditForm::SelectCatalogClick() {
    QString folder;
    if (SelectFolder(folder, QStringLiteral("Каталог для підписаних звітів та квитанцій"), this)) {
        EditCatalogOutTavir->setText(folder);
        // Needed here because setText does not emit the textEdited signal that marks typed
        // changes.
        MarkChanged();
    }
}

int TProfileEditForm::SelectedAccount() const {
    const int row = ListViewAccounts->currentRow();
    // The current row alone is not enough: the list can make a row current without selecting it,
    // for example when it receives keyboard focus. Without this test an action could hit a line
    // the user never picked.
    const bool selected = row >= 0 && ListViewAccounts->item(row)->isSelected();
    return selected ? row : -1;
}

// The result tells whether the step ran to its end, not whether its outcome was good. OkClick
// stops on false; the account actions ignore it and redraw the list from what FEditing holds.
bool TProfileEditForm::Guarded(const std::function<void()>& Step) {
    try {
        Step();
        return true;
    } catch (...) {
        HandleUncaught(std::current_exception());
        return false;
    }
}

// None of the account actions calls MarkChanged; whether they count as unsaved changes is up to
// FEditing.
void TProfileEditForm::AddAccountExecute() {
    TEmailAccount account;
    if (EditEmailAccount(account, false, this)) {
        Guarded([&] { FEditing.AddAccount(account); });
        FillAccounts();
    }
}

void TProfileEditForm::EditAccountExecute() {
    const int index = SelectedAccount();
    if (index < 0) {
        return;
    }
    // A copy is edited, so cancelling the account dialog leaves the list in FEditing as it was.
    TEmailAccount account = FEditing.Accounts()[index];
    if (EditEmailAccount(account, false, this)) {
        Guarded([&] { FEditing.UpdateAccount(account); });
        FillAccounts();
    }
}

void TProfileEditForm::DeleteAccountExecute() {
    const int index = SelectedAccount();
    if (index < 0) {
        return;
    }
    // Accounts are shared: deleting one takes it from every enterprise that uses it.
    const QString question =
        QStringLiteral("Обліковий запис \"%1\" спільний для всіх підприємств: його буде видалено і з "
                       "інших підприємств, які ним користуються.\r\n\r\nВидалити обліковий запис? "
                       "Його буде видалено після натискання \"OK\".")
            .arg(FEditing.Accounts()[index].POPUser);
    // Anything but an explicit yes keeps the account.
    if (AskYesNo(question, this, kProductTitle) != prompts::IdYes) {
        return;
    }
    Guarded([&] { FEditing.MarkDeleted(index); });
    FillAccounts();
}

void TProfileEditForm::MakeMainExecute() {
    const int index = SelectedAccount();
    if (index < 0) {
        return;
    }
    FEditing.MakeMain(index);
    // Redraws the list so that the check icon moves to the new main account.
    FillAccounts();
}

bool TProfileEditForm::OkClick() {
    // The same copy goes through Check and Save. Check may alter it, so reading the widgets a
    // second time before saving could store something other than what was checked.
    TProfileInputs in = Inputs();
    std::optional<TProfileCheckFailure> failure;
    if (!Guarded([&] { failure = FEditing.Check(in); })) {
        return false;
    }
    EditCatalogOutTavir->setText(in.CatalogTavir); // the cut text goes back into the field
    if (failure) {
        // The page is switched first because a field on a page out of view cannot take the focus.
        // Moving to the catalog page this way runs PageChanged just as a click on the tab does.
        PageControl->setCurrentIndex(failure->Page);
        ShowWarning(failure->Message, this);
        // The name is also tested for being empty, since a search without a name could return an
        // unrelated child widget.
        if (auto* field = findChild<QWidget*>(failure->Field); field && !failure->Field.isEmpty()) {
            field->setFocus();
        }
        return false;
    }
    // If saving throws, the window stays open with the user's input still in it.
    if (!Guarded([&] { FEditing.Save(in); })) {
        return false;
    }
    accept();
    return true;
}

void TProfileEditForm::reject() {
    if (FEditing.DataWasChanged()) {
        const int answer = AskYesNoCancel(QStringLiteral("Профіль було змінено, зберегти зміни?"), this,
                                          kProductTitle);
        if (answer == prompts::IdYes) {
            OkClick(); // stays open when OK does not succeed
            return;
        }
        // Yes was handled above, so what remains besides no is cancel: the window stays open and
        // nothing is lost. No falls through to the base class and drops the changes.
        if (answer != prompts::IdNo) {
            return;
        }
    }
    QDialog::reject();
}

// ProfileId is written after a successful OK and keeps its value on cancel. The profile is loaded
// before exec(), so the window appears already filled.
bool EditProfile(int32_t& ProfileId, QWidget* Owner) {
    TProfileEditForm form(Owner);
    form.SetProfileId(ProfileId);
    if (form.exec() != QDialog::Accepted) {
        return false;
    }
    ProfileId = form.ProfileId();
    return true;
}
