/*
 * Shows two fill-in forms, a contract and an application, as dialogs on a shared base and hands
 * their contents to reportcodes for checking and saving. The caller sets the profile and the
 * individual-person flag before the window is shown, because the first show loads the stored
 * values under a key built from both. Each form turns its widgets into a plain data structure with
 * Data() and back with SetData(). Saving runs in the base: CheckInputs, then WriteDocument, then
 * accept. A failed check names a field, which is found by its object name.
 */
#include "client/ui/forms/ReportCodeWindows.h"

#include "client/services/core/Dialogs.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Log.h"
#include "client/ui/startup/ClientApplication.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Display text for the contract window: it goes into a read-only memo and Data() does not pick it
// up, so changing it here does not alter what is handed to Save.
const QString kTerms = QStringLiteral(
    "1. Предмет договору. Сторони визнають електронні документи, підписані електронним "
    "цифровим підписом і подані засобами електронного зв'язку, рівними документам на папері.\n"
    "2. Умови обміну. Платник податків подає звітність в електронному вигляді з дотриманням "
    "чинних форматів; орган Гарот приймає її та надсилає квитанції про отримання.\n"
    "3. Обов'язки і права сторін. Сторони зберігають особисті ключі в таємниці, своєчасно "
    "повідомляють про їх компрометацію і користуються лише чинними сертифікатами.\n"
    "4. Відповідальність. Сторони відповідають за достовірність поданих відомостей і за "
    "збереження особистих ключів згідно із законодавством.\n"
    "5. Спори. Спори вирішуються шляхом переговорів, а в разі недосягнення згоди - у "
    "встановленому законом порядку.\n"
    "6. Строк дії. Договір набирає чинності з дня підписання і діє до його розірвання однією "
    "зі сторін.");

// MaxLength 0 means no limit of its own and a null Pattern means no validator. The two behave
// differently for text set from code: the length limit also cuts setText, while the validator
// restrains typing only. The object name must match the name a failed check reports, or SaveClick
// cannot move the focus there.
QLineEdit* Edit(QWidget* Parent, const char* Name, int MaxLength = 0, const char* Pattern = nullptr) {
    auto* edit = new QLineEdit(Parent);
    edit->setObjectName(QLatin1String(Name));
    if (MaxLength > 0) {
        edit->setMaxLength(MaxLength);
    }
    if (Pattern) {
        // The validator gets the edit as its parent, so it is deleted together with it.
        edit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QString::fromLatin1(Pattern)), edit));
    }
    return edit;
}

// Makes a read-only copy of another field that follows it in one direction. textChanged is used
// rather than textEdited so that values set by SetData and LoadStoredValues reach the copy as
// well. Text already in Source when the mirror is made is not copied, so a mirror has to be
// created while its source is still empty.
QLineEdit* Mirror(QWidget* Parent, const char* Name, QLineEdit* Source) {
    auto* mirror = Edit(Parent, Name);
    mirror->setReadOnly(true);
    QObject::connect(Source, &QLineEdit::textChanged, mirror, &QLineEdit::setText);
    return mirror;
}

// Starts at today's date, which stays in place unless stored values or the user replace it.
QDateEdit* DatePicker(QWidget* Parent, const char* Name) {
    auto* picker = new QDateEdit(QDateTime::currentDateTime().date(), Parent);
    picker->setObjectName(QLatin1String(Name));
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    return picker;
}

QLabel* Text(const QString& Value, QWidget* Parent) {
    auto* label = new QLabel(Value, Parent);
    // By default a label guesses whether its text is rich text; this makes it show the characters
    // as they are.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A sentence across the window, wrapped at its width.
QLabel* Sentence(const QString& Value, QWidget* Parent) {
    QLabel* label = Text(Value, Parent);
    label->setWordWrap(true);
    return label;
}

// Joins the picked day with the time of the call. If the user picks yesterday and saves at 14:07,
// the result is yesterday at 14:07. Two calls for the same day can therefore differ in time, so
// compare such values by date.
QDateTime PickerValue(const QDateEdit* Picker) {
    return QDateTime(Picker->date(), QTime::currentTime());
}

// The taxpayer's code: digits, or a passport of two letters and six digits.
constexpr const char* kCodeInput = "^(\\d{0,10}|[^\\W\\d_]{1,2}\\d{0,6})$";

} // namespace

// ---------------------------------------------------------------- common part

TFormReportBase::TFormReportBase(TReportCodeKind Kind, QWidget* Parent) : QDialog(Parent), FKind(Kind) {
    // The buttons are created and connected here, but get their place when a derived constructor
    // puts ButtonsRow() into its layout.
    ButtonSave = new QPushButton(QStringLiteral("Зберегти"), this);
    ButtonSave->setObjectName(QStringLiteral("ButtonSave"));
    ButtonCancel = new QPushButton(QStringLiteral("Скасувати"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    connect(ButtonSave, &QPushButton::clicked, this, &TFormReportBase::SaveClick);
    // Cancel closes the window without asking about typed values, and WriteDocument is not
    // reached.
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Adding the buttons to this layout makes the row their parent, so the row is meant to be
// requested once per window.
QWidget* TFormReportBase::ButtonsRow() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->addStretch();
    layout->addWidget(ButtonSave);
    layout->addWidget(ButtonCancel);
    return row;
}

// Has to be called before the window is first shown, since the profile's code is part of the key
// for the stored values. The profile is loaded into a local variable first, so an unknown id
// throws and leaves FProfile as it was.
void TFormReportBase::SetProfileId(int32_t Id) {
    TProfile profile;
    if (!LoadProfile(Id, profile)) {
        throw EClientError(QStringLiteral("Профіль з id \"%1\" не знайдено.").arg(Id));
    }
    FProfile = profile;
    WriteLog(QStringLiteral("профіль: ") + ProfileToString(FProfile), reportcodes::LogCategory(FKind));
}

// The flag goes into the form code and so into the settings key; setting it after the first show
// changes the caption but does not load the values again. The title replaces the one the
// constructors set for false.
void TFormReportBase::SetIndividualPerson(bool Value) {
    FIndividualPerson = Value;
    setWindowTitle(reportcodes::Caption(FKind, FIndividualPerson));
}

// The key is the form code, a colon and the profile's code, so each profile code has its own
// stored values per form. With form code F and profile code 12345678 it reads "F:12345678". The
// contract also reads a setting under the form code without the suffix.
QString TFormReportBase::StoredSetting() const {
    return GetConfiguration()->ReadSetting(reportcodes::FormCode(FKind, FIndividualPerson) +
                                           QLatin1Char(':') + FProfile.Code);
}

// Loading waits for the first show because LoadStoredValues is implemented by the derived windows
// and needs the profile, and neither is ready in the base constructor.
void TFormReportBase::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    if (!FLoaded) {
        // Set before loading, so that a later show, for example after the window was hidden, does
        // not overwrite what the user has typed.
        FLoaded = true;
        LoadStoredValues();
    }
}

// The window closes only after the document has been written. A failed check or an exception
// leaves it open with the input intact, so the user can correct it and press the button again.
void TFormReportBase::SaveClick() {
    if (const auto failure = CheckInputs()) {
        ShowWarning(failure->Message, this);
        if (auto* field = findChild<QWidget*>(failure->Field)) {
            // Focus is set after the warning is closed, so the cursor ends up in the field the
            // message was about.
            field->setFocus();
        }
        return;
    }
    try {
        WriteDocument();
    } catch (...) {
        HandleUncaught(std::current_exception());
        return;
    }
    accept();
}

// ---------------------------------------------------------------- the contract

TFormReport1391001::TFormReport1391001(QWidget* Parent)
    : TFormReportBase(TReportCodeKind::Contract1391001, Parent) {
    setObjectName(QStringLiteral("FormReport1391001"));
    // The individual-person flag is not known yet, so the title starts with the variant for false;
    // SetIndividualPerson corrects it.
    setWindowTitle(reportcodes::Caption(FKind, false));

    EditHNUM = Edit(this, "EditHNUM", reportcodes::kNumberMaxLength, "^\\d{0,7}$");
    // The default number for a new contract; SetData replaces it when values are stored for the
    // profile.
    EditHNUM->setText(QStringLiteral("1"));
    DateTimePicker1 = DatePicker(this, "DateTimePicker1");
    EditHVRK = Edit(this, "EditHVRK");
    EditHVRK->setToolTip(QStringLiteral("Назва органу Гарот України"));
    // The pattern also accepts fewer than four digits, otherwise the code could not be typed digit
    // by digit. A short or empty code can thus reach CheckInputs.
    EditVRKORIG = Edit(this, "EditVRKORIG", reportcodes::kOfficeCodeLength, "^\\d{0,4}$");
    EditVRKORIG->setToolTip(QStringLiteral("Код Гарот в яку подається документ"));
    EditHBOSVRK = Edit(this, "EditHBOSVRK");
    EditHTIN = Edit(this, "EditHTIN", reportcodes::kCodeMaxLength, kCodeInput);
    EditHBOS = Edit(this, "EditHBOS");
    EditH01G1S1 = Edit(this, "EditH01G1S1");
    MemoTerms = new QPlainTextEdit(kTerms, this);
    MemoTerms->setObjectName(QStringLiteral("MemoTerms"));
    MemoTerms->setReadOnly(true);
    MemoTerms->setMinimumHeight(120);

    // The mirrors repeat fields of the upper part in the signature block. They come after their
    // sources because Mirror connects to the source at once, and Data() leaves them out since they
    // hold nothing of their own.
    EditHVRKMirror = Mirror(this, "EditHVRKMirror", EditHVRK);
    EditHBOSVRKMirror = Mirror(this, "EditHBOSVRKMirror", EditHBOSVRK);
    EditHTINVRK = Edit(this, "EditHTINVRK", reportcodes::kCodeMaxLength, "^\\d{0,10}$");
    EditHLOCVRK = Edit(this, "EditHLOCVRK");
    DateTimePicker2 = DatePicker(this, "DateTimePicker2");
    EditHNAME = Edit(this, "EditHNAME");
    EditHBOSMirror = Mirror(this, "EditHBOSMirror", EditHBOS);
    EditHTINMirror = Mirror(this, "EditHTINMirror", EditHTIN);
    EditHLOC = Edit(this, "EditHLOC");
    DateTimePicker3 = DatePicker(this, "DateTimePicker3");

    auto* head = new QGridLayout;
    // row is increased with the last widget of a line, so a caption and its field share one
    // number. A line added here needs exactly one row++, or the widgets after it overlap or leave
    // a gap.
    int row = 0;
    head->addWidget(Text(QStringLiteral("Договір №"), this), row, 0);
    head->addWidget(EditHNUM, row++, 1);
    head->addWidget(Text(QStringLiteral("про визнання електронних документів"), this), row, 0);
    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(DateTimePicker1);
    dateRow->addWidget(Text(QStringLiteral("року"), this));
    dateRow->addStretch();
    head->addLayout(dateRow, row++, 1);
    head->addWidget(Text(QStringLiteral("Орган державної гаротної служби (назва органу)"), this), row, 0);
    auto* officeRow = new QHBoxLayout;
    officeRow->addWidget(EditHVRK, 1);
    officeRow->addWidget(Text(QStringLiteral("код Гарот (4 символи):"), this));
    officeRow->addWidget(EditVRKORIG);
    head->addLayout(officeRow, row++, 1);
    head->addWidget(Text(QStringLiteral("(далі - орган Гарот) в особі (ініціали, прізвище)"), this), row, 0);
    head->addWidget(EditHBOSVRK, row++, 1);
    // A sentence takes both columns (one row high, two columns wide); in column 0 alone it would
    // wrap within the caption width.
    head->addWidget(Sentence(QStringLiteral("що діє відповідно до законодавства про державну гаротну "
                                        "службу та про електронні документи,"),
                         this),
                    row++, 0, 1, 2);
    head->addWidget(Text(QStringLiteral("і платник податків (код за ЄДРПОУ / номер за ДРФО)"), this), row, 0);
    head->addWidget(EditHTIN, row++, 1);
    head->addWidget(Text(QStringLiteral("в особі (ініціали, прізвище)"), this), row, 0);
    head->addWidget(EditHBOS, row++, 1);
    head->addWidget(Text(QStringLiteral("який діє на підставі"), this), row, 0);
    head->addWidget(EditH01G1S1, row++, 1);
    head->addWidget(Sentence(QStringLiteral("уклали цей договір про визнання електронних документів, "
                                        "поданих платником податків до органу Гарот, про таке:"),
                         this),
                    row++, 0, 1, 2);

    auto* parties = new QGroupBox(QStringLiteral("Місцезнаходження і підписи сторін"), this);
    // The two parties stand side by side: columns 0 and 1 hold the office, columns 2 and 3 the
    // taxpayer. Rows 0 to 4 have the same meaning on both sides: name, person, code, address and
    // date. Adding a widget here makes the group box its parent; findChild searches nested
    // children too, so SaveClick still finds these fields.
    auto* grid = new QGridLayout(parties);
    grid->addWidget(Text(QStringLiteral("Орган Гарот:"), parties), 0, 0);
    grid->addWidget(EditHVRKMirror, 0, 1);
    grid->addWidget(Text(QStringLiteral("в особі (ініціали, прізвище):"), parties), 1, 0);
    grid->addWidget(EditHBOSVRKMirror, 1, 1);
    grid->addWidget(Text(QStringLiteral("код за ЄДРПОУ"), parties), 2, 0);
    grid->addWidget(EditHTINVRK, 2, 1);
    grid->addWidget(Text(QStringLiteral("Місцезнаходження"), parties), 3, 0);
    grid->addWidget(EditHLOCVRK, 3, 1);
    auto* date2 = new QHBoxLayout;
    date2->addWidget(DateTimePicker2);
    date2->addWidget(Text(QStringLiteral("року"), parties));
    grid->addLayout(date2, 4, 1);
    grid->addWidget(Text(QStringLiteral("Платник податків:"), parties), 0, 2);
    // An input of its own and not a mirror, because the upper part asks for the taxpayer's code
    // and person but not for the name.
    grid->addWidget(EditHNAME, 0, 3);
    grid->addWidget(Text(QStringLiteral("в особі (ініціали, прізвище):"), parties), 1, 2);
    grid->addWidget(EditHBOSMirror, 1, 3);
    grid->addWidget(Text(QStringLiteral("код за ЄДРПОУ / номер за ДРФО"), parties), 2, 2);
    grid->addWidget(EditHTINMirror, 2, 3);
    grid->addWidget(Text(QStringLiteral("Місцезнаходження"), parties), 3, 2);
    grid->addWidget(EditHLOC, 3, 3);
    auto* date3 = new QHBoxLayout;
    date3->addWidget(DateTimePicker3);
    date3->addWidget(Text(QStringLiteral("року"), parties));
    grid->addLayout(date3, 4, 3);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    // The terms have the only stretch factor in this layout, so extra height goes to them.
    layout->addWidget(MemoTerms, 1);
    layout->addWidget(parties);
    layout->addWidget(ButtonsRow());
    resize(860, 640);
}

// Copies the fields as typed, without trimming or checking; judging them is left to
// reportcodes::Check. The keys and widget names differ in places, such as H01G1S and EditH01G1S1,
// so keep this method and SetData in step when a field is added.
TData1391001 TFormReport1391001::Data() const {
    TData1391001 data;
    data.HNUM = EditHNUM->text();
    data.HFILL = PickerValue(DateTimePicker1);
    data.HVRK = EditHVRK->text();
    data.HBOSVRK = EditHBOSVRK->text();
    data.HTIN = EditHTIN->text();
    data.HBOS = EditHBOS->text();
    data.H01G1S = EditH01G1S1->text();
    data.HTINVRK = EditHTINVRK->text();
    data.HLOCVRK = EditHLOCVRK->text();
    data.HNAME = EditHNAME->text();
    data.HLOC = EditHLOC->text();
    // HFILL is the date in the heading, HFILL1 the date on the office's side of the signatures and
    // HFILL2 the one on the taxpayer's side.
    data.HFILL1 = PickerValue(DateTimePicker2);
    data.HFILL2 = PickerValue(DateTimePicker3);
    data.C_VRK_ORIG = EditVRKORIG->text();
    return data;
}

// Overwrites all inputs, including the defaults from the constructor. The mirrors need no lines
// here because they follow their sources. A picker ignores an invalid date, so a missing one
// leaves the date shown before.
void TFormReport1391001::SetData(const TData1391001& Data) {
    EditHNUM->setText(Data.HNUM);
    DateTimePicker1->setDate(Data.HFILL.date());
    EditHVRK->setText(Data.HVRK);
    EditHBOSVRK->setText(Data.HBOSVRK);
    EditHTIN->setText(Data.HTIN);
    EditHBOS->setText(Data.HBOS);
    EditH01G1S1->setText(Data.H01G1S);
    EditHTINVRK->setText(Data.HTINVRK);
    EditHLOCVRK->setText(Data.HLOCVRK);
    EditHNAME->setText(Data.HNAME);
    EditHLOC->setText(Data.HLOC);
    DateTimePicker2->setDate(Data.HFILL1.date());
    DateTimePicker3->setDate(Data.HFILL2.date());
    EditVRKORIG->setText(Data.C_VRK_ORIG);
}

// Stored values for this profile win outright: they are shown as saved and nothing below runs.
// Otherwise the window is put together from three sources: the code from the profile, the
// taxpayer's details from a certificate and the office's details from a setting that does not
// depend on the profile.
void TFormReport1391001::LoadStoredValues() {
    const TNamedItems items = reportcodes::ParseItems(StoredSetting());
    if (!items.isEmpty()) {
        TData1391001 data;
        reportcodes::LoadItems(items, data);
        SetData(data);
        return;
    }
    EditHTIN->setText(FProfile.Code);
    try {
        TCertOwnerInfo info;
        // The certificate is a convenience. When none is found, the three fields stay empty and
        // the window opens as usual.
        if (GetCryptoManager()->FindCertificateByCode(FProfile.Code, info)) {
            EditHLOC->setText(info.ClientAddress);
            EditHNAME->setText(info.ClientOrg);
            EditHBOS->setText(info.ClientFullName);
        }
    } catch (...) {
        // no certificate at hand: the fields stay for the user to fill
    }
    // Starts from the present inputs, so an office value that LoadOfficeItems does not set goes
    // back into its field unchanged.
    TData1391001 office = Data();
    reportcodes::LoadOfficeItems(
        reportcodes::ParseItems(GetConfiguration()->ReadSetting(reportcodes::FormCode(FKind, FIndividualPerson))),
        office);
    // Six fields are written back one by one instead of calling SetData, which leaves the
    // taxpayer's fields filled above, the number and the dates alone.
    EditHVRK->setText(office.HVRK);
    EditHBOSVRK->setText(office.HBOSVRK);
    EditH01G1S1->setText(office.H01G1S);
    EditHTINVRK->setText(office.HTINVRK);
    EditHLOCVRK->setText(office.HLOCVRK);
    EditVRKORIG->setText(office.C_VRK_ORIG);
}

std::optional<TFormCheckFailure> TFormReport1391001::CheckInputs() {
    return reportcodes::Check(Data());
}

// Takes a fresh copy of the inputs, so the times in its dates may be slightly later than in the
// copy that was checked. An exception from Save is caught in SaveClick.
void TFormReport1391001::WriteDocument() {
    reportcodes::Save(FProfile, FIndividualPerson, Data());
}

// ---------------------------------------------------------------- the application

TFormReport1391101::TFormReport1391101(QWidget* Parent)
    : TFormReportBase(TReportCodeKind::Application1391101, Parent) {
    setObjectName(QStringLiteral("FormReport1391101"));
    setWindowTitle(reportcodes::Caption(FKind, false));

    DateTimePickerHFILL = DatePicker(this, "DateTimePickerHFILL");
    EditHNUM = Edit(this, "EditHNUM", reportcodes::kNumberMaxLength, "^\\d{0,7}$");
    EditHNUM->setText(QStringLiteral("1"));
    EditHVRK = Edit(this, "EditHVRK");
    EditHNAME = Edit(this, "EditHNAME");
    EditHTIN = Edit(this, "EditHTIN", reportcodes::kCodeMaxLength, kCodeInput);
    EditVRKORIG = Edit(this, "EditVRKORIG", reportcodes::kOfficeCodeLength, "^\\d{0,4}$");
    EditHBOS = Edit(this, "EditHBOS");
    EditHPOST = Edit(this, "EditHPOST");
    // The position and the name of the executor share one caption further down, so the tooltips
    // tell the two fields apart.
    EditHPOST->setToolTip(QStringLiteral("Посада"));
    EditHEXECUTOR = Edit(this, "EditHEXECUTOR");
    EditHEXECUTOR->setToolTip(QStringLiteral("Ініціали, прізвище"));
    EditHTEL = Edit(this, "EditHTEL");

    auto* head = new QGridLayout;
    int row = 0;
    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(DateTimePickerHFILL);
    dateRow->addWidget(Text(QStringLiteral("№"), this));
    dateRow->addWidget(EditHNUM);
    dateRow->addStretch();
    head->addLayout(dateRow, row++, 0, 1, 2);
    head->addWidget(Text(QStringLiteral("Орган державної гаротної служби"), this), row, 0);
    auto* officeRow = new QHBoxLayout;
    officeRow->addWidget(EditHVRK, 1);
    officeRow->addWidget(Text(QStringLiteral("код Гарот (4 символи):"), this));
    officeRow->addWidget(EditVRKORIG);
    head->addLayout(officeRow, row++, 1);
    head->addWidget(Sentence(QStringLiteral("Найменування - для юридичної особи, прізвище, ім'я, по "
                                        "батькові - для фізичної особи"),
                         this),
                    row, 0);
    head->addWidget(EditHNAME, row++, 1);
    head->addWidget(Sentence(QStringLiteral("Код за ЄДРПОУ та реєстраційний номер облікової картки "
                                        "платника податків або серія та номер паспорту"),
                         this),
                    row, 0);
    head->addWidget(EditHTIN, row++, 1);
    head->addWidget(Text(QStringLiteral("Про реєстрація електронного цифрового підпису"), this), row++, 0, 1, 2);
    head->addWidget(Sentence(QStringLiteral("Прошу зареєструвати сертифікати відповідальних осіб в "
                                        "інформаційному порталі гаротної служби:"),
                         this),
                    row++, 0, 1, 2);

    auto* signers = new QGridLayout;
    const QStringList headers{QStringLiteral("Прізвище, Ім'я, По-батькові"), QStringLiteral("Код ДРФО"),
                              QStringLiteral("Посада"), QStringLiteral("Тип підпису")};
    for (int column = 0; column < headers.size(); ++column) {
        signers->addWidget(Text(headers[column], this), 0, column);
    }
    // Row r gets the number r + 1 in its object names and in the grid, since grid row 0 holds the
    // headers. For r = 0 the names are EditT1RG1, EditT1RG2, EditT1RG3 and ComboBoxT1RG4, placed
    // in grid row 1; for r = 2 they carry a 3. The names have to match those reported by a failed
    // check.
    for (int r = 0; r < 3; ++r) {
        const QByteArray n = QByteArray::number(r + 1);
        // The joined name is a temporary that lives until the call ends, which is enough because
        // Edit turns it into a QString of its own.
        EditRowG1[r] = Edit(this, ("EditT" + n + "RG1").constData());
        EditRowG2[r] = Edit(this, ("EditT" + n + "RG2").constData(), reportcodes::kCodeMaxLength, "^\\d{0,10}$");
        EditRowG3[r] = Edit(this, ("EditT" + n + "RG3").constData());
        ComboBoxRowG4[r] = new QComboBox(this);
        ComboBoxRowG4[r]->setObjectName(QString::fromLatin1("ComboBoxT" + n + "RG4"));
        // Data() keeps the chosen index and not the text, so reordering this list changes the
        // meaning of values already stored.
        ComboBoxRowG4[r]->addItems(reportcodes::SignatureTypes());
        ComboBoxRowG4[r]->setCurrentIndex(0);
        signers->addWidget(EditRowG1[r], r + 1, 0);
        signers->addWidget(EditRowG2[r], r + 1, 1);
        signers->addWidget(EditRowG3[r], r + 1, 2);
        signers->addWidget(ComboBoxRowG4[r], r + 1, 3);
        // r is captured by value because the loop variable is gone when the signal arrives.
        // textChanged also covers names set by SetData, so loaded rows become enabled without
        // further code.
        connect(EditRowG1[r], &QLineEdit::textChanged, this, [this, r] { UpdateRowState(r); });
        // Sets the starting state, in which the name is empty and the rest of the row disabled. It
        // must follow the creation of the row's four widgets, as it uses all of them.
        UpdateRowState(r);
    }
    // Spare width is shared 3 to 2 between the name and the position; the code and signature type
    // columns have no stretch.
    signers->setColumnStretch(0, 3);
    signers->setColumnStretch(2, 2);

    auto* tail = new QGridLayout;
    tail->addWidget(Text(QStringLiteral("Керівник"), this), 0, 0);
    // Spans two columns so that its right edge lines up with the pair of executor fields in the
    // next row.
    tail->addWidget(EditHBOS, 0, 1, 1, 2);
    tail->addWidget(Text(QStringLiteral("Виконавець:"), this), 1, 0);
    tail->addWidget(EditHPOST, 1, 1);
    tail->addWidget(EditHEXECUTOR, 1, 2);
    tail->addWidget(Text(QStringLiteral("Контактний телефон"), this), 2, 0);
    tail->addWidget(EditHTEL, 2, 1, 1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addLayout(signers);
    layout->addLayout(tail);
    layout->addStretch();
    layout->addWidget(ButtonsRow());
    resize(820, 520);
}

// A row counts as used once it has a name, and a name of spaces alone does not count. Disabling
// keeps the contents, so a name cleared and typed again brings the row back as it was, and Data()
// reads the cells in either state.
void TFormReport1391101::UpdateRowState(int Row) {
    const bool named = !EditRowG1[Row]->text().trimmed().isEmpty();
    EditRowG2[Row]->setEnabled(named);
    EditRowG3[Row]->setEnabled(named);
    ComboBoxRowG4[Row]->setEnabled(named);
}

TData1391101 TFormReport1391101::Data() const {
    TData1391101 data;
    data.HFILL = PickerValue(DateTimePickerHFILL);
    data.HNUM = EditHNUM->text();
    data.HVRK = EditHVRK->text();
    data.HNAME = EditHNAME->text();
    data.HTIN = EditHTIN->text();
    // The three rows are copied by position, including rows without a name; an empty row is not
    // skipped and the rows below do not move up.
    for (int r = 0; r < 3; ++r) {
        data.Rows[r].G1 = EditRowG1[r]->text();
        data.Rows[r].G2 = EditRowG2[r]->text();
        data.Rows[r].G3 = EditRowG3[r]->text();
        data.Rows[r].G4 = ComboBoxRowG4[r]->currentIndex();
    }
    data.HBOS = EditHBOS->text();
    data.HPOST = EditHPOST->text();
    data.HEXECUTOR = EditHEXECUTOR->text();
    data.HTEL = EditHTEL->text();
    data.C_VRK_ORIG = EditVRKORIG->text();
    return data;
}

void TFormReport1391101::SetData(const TData1391101& Data) {
    DateTimePickerHFILL->setDate(Data.HFILL.date());
    EditHNUM->setText(Data.HNUM);
    EditHVRK->setText(Data.HVRK);
    EditHNAME->setText(Data.HNAME);
    EditHTIN->setText(Data.HTIN);
    for (int r = 0; r < 3; ++r) {
        EditRowG1[r]->setText(Data.Rows[r].G1);
        EditRowG2[r]->setText(Data.Rows[r].G2);
        EditRowG3[r]->setText(Data.Rows[r].G3);
        // The index must refer to the same list that filled the box; a value outside it leaves the
        // box with nothing selected.
        ComboBoxRowG4[r]->setCurrentIndex(Data.Rows[r].G4);
    }
    EditHBOS->setText(Data.HBOS);
    EditHPOST->setText(Data.HPOST);
    EditHEXECUTOR->setText(Data.HEXECUTOR);
    EditHTEL->setText(Data.HTEL);
    EditVRKORIG->setText(Data.C_VRK_ORIG);
}

// Simpler than in the contract window: without stored values just the taxpayer's code is filled in
// from the profile, and the rest keeps the constructor's defaults.
void TFormReport1391101::LoadStoredValues() {
    const TNamedItems items = reportcodes::ParseItems(StoredSetting());
    if (items.isEmpty()) {
        EditHTIN->setText(FProfile.Code);
        return;
    }
    TData1391101 data;
    // Fills a new structure rather than the present inputs, so what the stored items do not
    // contain comes from the defaults of TData1391101 and not from the widgets.
    reportcodes::LoadItems(items, data);
    SetData(data);
}

std::optional<TFormCheckFailure> TFormReport1391101::CheckInputs() {
    return reportcodes::Check(Data());
}

// Reached from SaveClick after CheckInputs has found no failure; Save itself is not preceded by
// another check here.
void TFormReport1391101::WriteDocument() {
    reportcodes::Save(FProfile, FIndividualPerson, Data());
}
