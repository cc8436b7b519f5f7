/*
 * Builds the window of the certificate check, draws it from a CheckReport and runs it for the
 * library's callers. The check writes the report, the report's callback calls Render(), and
 * Render() redraws the whole window from the report, so the form keeps no results of its own. The
 * entry points at the end create environment, report, check and form on the stack in that order;
 * the form goes first on the way out and unhooks itself from the report. The environment's owner
 * is moved to the form once it exists, so that later prompts and messages open over it. The check
 * itself runs before the window's own loop is started.
 */
#include "dialogs/check/GetOrCheckCertificateForm.h"

#include "dialogs/common/DialogRunner.h"
#include "dialogs/common/Labels.h"
#include "dialogs/common/OperatorMessages.h"
#include "dialogs/common/Pictures.h"
#include "dialogs/common/WindowHost.h"
#include "dialogs/logic/LibraryState.h"
#include "dialogs/logic/Secrets.h"
#include "dialogs/state/ProcessStateForm.h"
#include "dialogs/state/ProxyServerAuthentificationForm.h"
#include "dialogs/viewers/ViewCADataForm.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <optional>

using namespace qvdlg::check;

namespace {

// Width of one report line in pixels. Steps split it in halves, 260 and 260; information items at
// a third, 173 and 347.
constexpr int kItemWidth = 520;

// A plain child widget does not paint its palette's background by itself; autoFillBackground makes
// the white show.
QWidget* whitePanel(const char* name, QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setAutoFillBackground(true);
    QPalette white = panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    panel->setPalette(white);
    return panel;
}

// One clock for the whole process, returned by reference so that the same function serves to read
// and to replace it. An empty function means the system clock.
std::function<SystemTime()>& testClock() {
    static std::function<SystemTime()> clock;
    return clock;
}

} // namespace

// One line of the report: picture and title on the left, the result on the right, selectable so
// that the operator can copy it. It starts empty and hidden.
TReportItemFrame::TReportItemFrame(QWidget* parent) : QWidget(parent) {
    LPanel = new QWidget(this);
    LPanel->setObjectName(QStringLiteral("LPanel"));
    RPanel = new QWidget(this);
    RPanel->setObjectName(QStringLiteral("RPanel"));
    Image = new QLabel(LPanel);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setFixedSize(16, 16);
    Label = qvdlg::makeLabel(QString(), "Label", LPanel);
    Label->setWordWrap(true);
    Label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    TextLabel = qvdlg::makeLabel(QString(), "TextLabel", RPanel);
    TextLabel->setWordWrap(true);
    TextLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    TextLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* left = new QHBoxLayout(LPanel);
    // The margin of 2, the picture's 16 and the gap of 4 make the 22 that Split() takes off the
    // title's width; the right panel's 16 and 2 appear there as well. Change them together.
    left->setContentsMargins(2, 1, 2, 1);
    left->addWidget(Image, 0, Qt::AlignTop);
    left->addSpacing(4);
    left->addWidget(Label, 1);
    auto* right = new QHBoxLayout(RPanel);
    right->setContentsMargins(16, 1, 2, 1);
    right->addWidget(TextLabel, 1);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(LPanel);
    row->addWidget(RPanel, 1);
    Clear();
}

void TReportItemFrame::Clear() {
    Image->clear();
    Label->clear();
    TextLabel->clear();
    hide(); // an empty item takes no room
}

// Reads the frame's own width, so that must be fixed beforehand. With 520 and a left part of 260
// the title gets 260 - 22 - 2 = 236 and the result 520 - 260 - 16 - 2 = 242.
void TReportItemFrame::Split(int leftWidth) {
    LPanel->setFixedWidth(leftWidth);
    RPanel->setFixedWidth(width() - leftWidth);
    // Each label takes its panel less its left offset (and a small right margin).
    Label->setFixedWidth(leftWidth - 22 - 2);
    TextLabel->setFixedWidth(width() - leftWidth - 16 - 2);
}

// Needs an earlier Split(): the height is worked out from the label widths fixed there.
void TReportItemFrame::Fill(const QString& title, const QString& text, const QPixmap& picture) {
    Image->setPixmap(picture);
    Label->setText(title);
    TextLabel->setText(text);
    // As high as the taller wrapped label, and never lower than the picture: a long result
    // is shown whole, not cut at one line.
    auto heightOf = [](QLabel* label) {
        // A fixed width is also the maximum width, so this is the wrapping width even before a
        // layout has run. An empty label adds no height.
        return label->text().isEmpty() ? 0 : label->heightForWidth(label->maximumWidth());
    };
    const int labels = std::max(heightOf(Label), heightOf(TextLabel));
    // Labels of 48 give a frame of 52; a single line of 13 gives way to the picture's 16 and gives
    // 20.
    setFixedHeight(std::max(labels, Image->height()) + 2 + 2); // + the panels' margins
    show();
}

// Takes the check and the report by reference, and both must outlive the form. All the lines are
// created here, and Render() only fills or hides them.
TGetOrCheckCertificateForm::TGetOrCheckCertificateForm(CertificateCheck& check, CheckReport& report,
                                                       bool lowColour, QWidget* parent)
    : QDialog(parent), check_(check), report_(report), lowColour_(lowColour) {
    setObjectName(QStringLiteral("TGetOrCheckCertificateForm"));
    setWindowTitle(QStringLiteral("Пошук та визначення статусу сертифіката"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    QWidget* top = whitePanel("TopPanel", this);
    ResultListView = new QLabel(top);
    ResultListView->setObjectName(QStringLiteral("ResultListView"));
    ResultListView->setFixedSize(40, 36);
    ResultListView->setAlignment(Qt::AlignCenter);
    ResultLabel = qvdlg::makeBoldLabel(QString(), "ResultLabel", top);
    ViewCertificateButton = new QPushButton(QStringLiteral("Сертифікат"), top);
    ViewCertificateButton->setObjectName(QStringLiteral("ViewCertificateButton"));
    ViewCertificateButton->setAutoDefault(false);
    OKYesButton = new QPushButton(QStringLiteral("ОК"), top);
    OKYesButton->setObjectName(QStringLiteral("OKYesButton"));
    // Enter goes to this button; the other two have autoDefault off, so having the focus does not
    // make them the default.
    OKYesButton->setDefault(true);
    CloseNoButton = new QPushButton(QStringLiteral("Відміна"), top);
    CloseNoButton->setObjectName(QStringLiteral("CloseNoButton"));
    CloseNoButton->setAutoDefault(false);
    auto* verdict = new QHBoxLayout;
    verdict->addWidget(ResultListView, 0, Qt::AlignTop);
    verdict->addSpacing(16);
    verdict->addWidget(ResultLabel, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ViewCertificateButton);
    buttons->addStretch(1);
    buttons->addWidget(OKYesButton);
    buttons->addWidget(CloseNoButton);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->addLayout(verdict);
    topLayout->addLayout(buttons);

    QWidget* bottom = whitePanel("BottomPanel", this);
    StatusLabel = qvdlg::makeBoldLabel(QStringLiteral("Результати пошуку та визначення статусу:"), "StatusLabel",
                            bottom);
    SPanel = whitePanel("SPanel", bottom);
    InformationLabel = qvdlg::makeBoldLabel(QStringLiteral("Інформація про сертифікат:"), "InformationLabel",
                                 bottom);
    CIPanel = whitePanel("CIPanel", bottom);
    auto fillPanel = [](QWidget* panel, QList<TReportItemFrame*>& items, int leftWidth) {
        auto* layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
        // As many frames as the report can hold lines, so Render() never meets a line without a
        // frame.
        for (int i = 0; i < CheckReport::kMaxLines; ++i) {
            auto* item = new TReportItemFrame(panel);
            item->setObjectName(QStringLiteral("Item%1").arg(i));
            // The width comes before Split(), which computes from it.
            item->setFixedWidth(kItemWidth);
            item->Split(leftWidth);
            layout->addWidget(item);
            items.append(item);
        }
    };
    fillPanel(SPanel, StepItems, kItemWidth / 2);
    fillPanel(CIPanel, InformationItems, kItemWidth / 3);
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->addWidget(StatusLabel);
    bottomLayout->addWidget(SPanel);
    bottomLayout->addSpacing(8);
    bottomLayout->addWidget(InformationLabel);
    bottomLayout->addWidget(CIPanel);
    bottomLayout->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(top);
    layout->addWidget(bottom, 1);
    setMinimumWidth(kItemWidth + 40);

    connect(OKYesButton, &QPushButton::clicked, this, &QDialog::accept);
    // Goes through the form's own reject(), the same way Esc and the window's close box take, so a
    // refusal is handled in one place.
    connect(CloseNoButton, &QPushButton::clicked, this, &TGetOrCheckCertificateForm::reject);
    connect(ViewCertificateButton, &QPushButton::clicked, this,
            &TGetOrCheckCertificateForm::ViewCertificateClick);
    // The callback holds a bare pointer to this form; the destructor must take it back. The
    // Render() that follows shows what the report already holds before its next change.
    report_.changed = [this] { Render(); };
    Render();
}

// The report lives longer than the form, and a later change would otherwise call into a destroyed
// window.
TGetOrCheckCertificateForm::~TGetOrCheckCertificateForm() {
    report_.changed = nullptr;
}

// Rereads everything on every change, so it needs no knowledge of what changed and may be called
// at any time. A verdict picture out of range shows as none.
void TGetOrCheckCertificateForm::Render() {
    const QList<QPixmap> verdicts = qvdlg::resultTypeImageList(lowColour_);
    const QList<QPixmap> pictures = qvdlg::messageTypesImageList(lowColour_);
    const int picture = report_.verdictPicture();
    ResultListView->setPixmap(picture >= 0 && picture < verdicts.size() ? verdicts[picture] : QPixmap());
    ResultLabel->setText(report_.verdict());
    // Wrapped only when the verdict is wider than the room beside the picture.
    const int room = kItemWidth - 60;
    // The room is 520 - 60 = 460 pixels; a verdict of 461 wraps.
    ResultLabel->setWordWrap(QFontMetrics(ResultLabel->font()).horizontalAdvance(report_.verdict()) > room);
    OKYesButton->setVisible(report_.okVisible());
    OKYesButton->setText(report_.okCaption());
    CloseNoButton->setText(report_.closeCaption());
    ViewCertificateButton->setVisible(report_.viewCertificateVisible());
    StatusLabel->setText(report_.statusLabel());
    auto show = [&](const std::vector<ReportLine>& lines, QList<TReportItemFrame*>& items,
                    bool steps, QLabel* heading, QWidget* panel) {
        for (int i = 0; i < items.size(); ++i) {
            if (i < static_cast<int>(lines.size())) {
                const ReportLine& line = lines[static_cast<size_t>(i)];
                // The 16-colour twin has no pictures past 12: those steps show none.
                const int index = steps ? line.picture : 0;
                // Information items ignore their own picture number and show picture 0, the
                // certificate; value() gives an empty picture should the list be empty.
                const QPixmap shown = steps ? (index >= 0 && index < pictures.size() ? pictures[index]
                                                                                     : QPixmap())
                                            : pictures.value(0);
                items[i]->Fill(line.title, line.text, shown);
            } else {
                // Frames past the last line are emptied, so a report that got shorter leaves no
                // old lines behind.
                items[i]->Clear();
            }
        }
        // A section without lines disappears together with its heading.
        heading->setVisible(!lines.empty());
        panel->setVisible(!lines.empty());
    };
    show(report_.steps(), StepItems, true, StatusLabel, SPanel);
    show(report_.information(), InformationItems, false, InformationLabel, CIPanel);
    // Lines have changed height or visibility by now, so the window is fitted to them last.
    adjustSize();
}

// The close button's caption carries the state here: "Ні" means that the operator was asked a
// question. The text must stay equal to the one the check writes, or Refuse() is no longer called.
void TGetOrCheckCertificateForm::reject() {
    if (report_.closeCaption() == QStringLiteral("Ні")) {
        check_.Refuse(); // a doubtful certificate the operator did not take loses its mark
    }
    QDialog::reject();
}

void TGetOrCheckCertificateForm::ViewCertificateClick() {
    OstObject* certificate = check_.Certificate();
    if (!certificate) {
        qvdlg::warnOperator(this, QStringLiteral("Сертифікат відсутній"));
        return;
    }
    // The viewer is attached from outside; a form without one reports the same error as a viewer
    // that failed.
    if (!showCertificate || !showCertificate(certificate)) {
        qvdlg::errorToOperator(this, QStringLiteral("Виникла помилка при відображенні сертифіката"));
    }
}

namespace qvdlg {

namespace {

// The window's environment: the system clock (or the tests'), the process-state window, the
// proxy prompt and the message boxes over the given window.
class WindowEnvironment : public CheckEnvironment {
public:
    // Not owned. It starts as the caller's window and becomes the form as soon as that exists.
    QWidget* owner = nullptr;
    SystemTime now() override {
        if (testClock()) {
            return testClock()();
        }
        return utcNow();
    }
    void* showState(const QString& text, int picture) override {
        return ShowProcessState(text, true, picture, library().lowColour);
    }
    void hideState(void* handle) override { HideProcessState(handle, true); }
    bool askProxyCredentials(QString& user, QString& password) override {
        return RunProxyPrompt(owner, user, password);
    }
    void warn(const QString& text) override { warnOperator(owner, text); }
    void error(const QString& text) override { errorToOperator(owner, text); }
};

// The "Сертифікат" button shows the certificate in the viewer over the check window.
void attachViewer(TGetOrCheckCertificateForm& form, const CertificateCheck& check) {
    // Captures the form and the check by reference: both are locals of the calling function, and
    // the callback is kept in the form itself. An engine that is not usable gives false, which the
    // button turns into an error message.
    form.showCertificate = [&form, &check](OstObject* certificate) {
        if (!check.Engine().usable()) {
            return false;
        }
        TViewCADataForm viewer(library().lowColour, &form);
        viewer.ShowObject(viewers::ObjectKind::Certificate, check.Engine(), certificate);
        runner().run(viewer);
        return true;
    };
}

} // namespace

// The position in the list is the StepPicture number, so the order must follow that enum. Places 2
// and 3 have no name there and are filled with the plain certificate to keep storage at 4, OCSP at
// 7, LDAP at 10 and web at 13.
QList<QPixmap> messageTypesImageList(bool lowColour) {
    struct Family {
        Picture picture;
        std::optional<Picture> mark;
    };
    const Picture certificate = Picture::Certificate, storage = Picture::Directory,
                  ocsp = Picture::OcspServer, ldap = Picture::LdapServer, web = Picture::Network;
    const Picture warning = Picture::Warning, failure = Picture::Bad;
    const std::vector<Family> pictures = {
        {certificate, {}}, {certificate, failure}, {certificate, {}}, {certificate, {}},
        {storage, {}},     {storage, warning},     {storage, failure},
        {ocsp, {}},        {ocsp, warning},        {ocsp, failure},
        {ldap, {}},        {ldap, warning},        {ldap, failure},
        {web, {}},         {web, warning},         {web, failure},
    };
    QList<QPixmap> list;
    for (const Family& p : pictures) {
        // Stops once 13 pictures, 0 to 12, are in the list; Render() shows none for 13 to 15.
        if (lowColour && list.size() > 12) {
            break; // the 16-colour twin has no web-server pictures
        }
        list.append(p.mark ? picture(p.picture, *p.mark, 16, lowColour)
                           : picture(p.picture, 16, lowColour));
    }
    return list;
}

// The order follows VerdictPicture: good 0, question 1, failure 2.
QList<QPixmap> resultTypeImageList(bool lowColour) {
    return {picture(Picture::Good, 32, lowColour), picture(Picture::Undetermined, 32, lowColour),
            picture(Picture::Bad, 32, lowColour)};
}

// Runs without a check window: nobody listens to this report, and it is dropped on return. The
// operator is reached only through the environment's prompts and messages.
bool OpenFileStorage(bool open, check::StorageMode mode, QWidget* owner) {
    WindowEnvironment environment;
    environment.owner = owner;
    CheckReport report;
    CertificateCheck check(library().context, *library().registry, environment, report);
    return check.OpenFileStorage(open, mode);
}

void CheckSelectedCertificate(CertificateListView& list, QWidget* owner) {
    // Only the first selected row is checked. With no selection the row is -1, and the call below
    // ends if the list has no row for it.
    CheckListedCertificate(list, list.selectedRows().value(0, -1), owner);
}

void CheckListedCertificate(CertificateListView& list, int row, QWidget* owner) {
    const check::CertificateRow* shown = list.RowOf(row);
    if (!shown) {
        return;
    }
    // A copy, because the pointer leads into the list while the check and the window run before
    // the values are used again for the picture.
    const check::CertificateRow selected = *shown;
    WindowEnvironment environment;
    environment.owner = owner;
    CheckReport report;
    CertificateCheck check(library().context, *library().registry, environment, report);
    TGetOrCheckCertificateForm form(check, report, library().lowColour, owner);
    // From here on prompts and messages belong over the check window and no longer over the
    // caller's.
    environment.owner = &form;
    attachViewer(form, check);
    if (!check.CheckListed(selected.issuer, selected.serialNumber)) {
        return; // the storage no longer holds it: nothing happens
    }
    runner().run(form);
    // Asked anew after the window has closed, since an answer of "Ні" there calls Refuse() and can
    // change the mark that the check left.
    list.SetPicture(row, check.ListedPicture(selected.issuer, selected.serialNumber));
}

void setCheckClockForTests(std::function<SystemTime()> clock) {
    // An empty function brings the system clock back.
    testClock() = std::move(clock);
}

// Returns 1 when the check succeeded or the operator accepted the certificate in the window, else
// 0. The two outputs can differ: for a certificate accepted despite a failed check the answer is
// 1, while Result keeps the check's code.
int32_t GetOrCheckCertificate(DialogsContext* context, GetOrCheckCertificateRequest* request,
                              void* parent) {
    if (!request) {
        return 0;
    }
    // Whatever ends this call early (no window possible, a failure) is no success.
    request->Result = VdUnknownError;
    if (!windowsPossible()) {
        request->Result = VdCancelledByOperator; // as every window here: nobody to ask
        return 0;
    }
    prepareWindows();
    return contextCall(context, true, [&]() -> int32_t {
        DialogsContext& copy = library().context;
        QWidget* owner = parentFromHandle(parent);
        WindowEnvironment environment;
        environment.owner = owner;
        CheckReport report;
        CertificateCheck check(copy, *library().registry, environment, report);
        // The outcome is not tested: the check goes on even if the storage did not open.
        check.OpenFileStorage(true, StorageMode::silent);
        check.SetRequest(requestOf(*request));
        TGetOrCheckCertificateForm form(check, report, library().lowColour, owner);
        environment.owner = &form;
        attachViewer(form, check);
        // The whole check runs here, before the window's loop; meanwhile the report's callback
        // keeps the form up to date.
        const bool valid = check.CheckCertificate();
        int32_t answer = 0;
        if (valid) {
            request->Result = VdSuccess;
            // After a success the window only informs: whichever button closes it, the answer
            // stays 1.
            if (request->ShowOnSuccess) {
                runner().run(form);
            }
            answer = 1;
        } else {
            const int32_t code = check.ResultCode();
            // A failed check that left no code of its own becomes VdUnknownError, so Result never
            // says success here.
            request->Result = code != VdSuccess ? code : VdUnknownError;
            answer = runner().run(form) == QDialog::Accepted ? 1 : 0;
        }
        // Taken only after the window has closed, because its viewer button still reads the
        // certificate from the check, and before the check is destroyed. This is done after a
        // failed check as well.
        request->Certificate = check.TakeCertificate(); // a certificate found is the caller's
        return answer;
    });
}

} // namespace qvdlg
