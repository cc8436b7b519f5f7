// The three tab frames the host window shows: a white top band (picture, title, line), a
// short common page, the detailed page with the field frame, and a bottom band with "OK"
// and the links between the pages. The request frame has only the detailed page and a
// link that prints.
#pragma once

#include "dialogs/viewers/ViewerEngine.h"
#include "dialogs/viewers/ViewerWidgets.h"

#include <QWidget>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedLayout;
class TCRLFrame;
class TFieldFrame;
class TImageLinkFrame;

class TTabFrame : public QWidget {
    Q_OBJECT
public:
    TTabFrame(const char* objectName, const QString& title, qvdlg::viewers::ViewerPicture picture,
              const QString& fieldsTitle, bool lowColour, QWidget* parent);

    // Fills the pages with the object (boxes for what does not read, owned by the window).
    virtual void Show(const qvdlg::viewers::ViewerEngine& engine, OstObject* object) = 0;
    void ShowDetailed();
    void ShowCommon();
    bool DetailedShown() const;

    QWidget* TopPanel;
    QLabel* TopImage;
    QLabel* TitleLabel;
    QWidget* CommonPanel;
    QWidget* DetailedPanel;
    QLabel* FieldsLabel;
    QWidget* BottomPanel;
    QPushButton* OKButton;
    TImageLinkFrame* DetailedLink = nullptr;
    TImageLinkFrame* CommonLink = nullptr;

protected:
    // A line of the common page: a bold title and a wrapping value label.
    QLabel* AddCommonLine(const QString& title, const char* valueName);
    void SetFieldFrame(TFieldFrame* frame);
    // The two links between the pages (not for the request frame).
    void AddPageLinks();
    void AddBottomLink(TImageLinkFrame* link);
    bool LowColour() const { return lowColour_; }

private:
    bool lowColour_;
    QGridLayout* commonGrid_;
    QStackedLayout* pages_;
    QHBoxLayout* links_;
};

class TCertificateTabFrame : public TTabFrame {
    Q_OBJECT
public:
    TCertificateTabFrame(bool lowColour, QWidget* parent);
    void Show(const qvdlg::viewers::ViewerEngine& engine, OstObject* certificate) override;

    TFieldFrame* CertificateFrame;
    QLabel* IssuerLabel;
    QLabel* SubjectLabel;
    QLabel* ValidityLabel;
    QLabel* SerialLabel;
};

class TCRLTabFrame : public TTabFrame {
    Q_OBJECT
public:
    TCRLTabFrame(bool lowColour, QWidget* parent);
    void Show(const qvdlg::viewers::ViewerEngine& engine, OstObject* crl) override;

    TCRLFrame* CRLFrame;
    QLabel* IssuerLabel;
    QLabel* NumberLabel;
    QLabel* IssuedLabel;
};

class TCRTabFrame : public TTabFrame {
    Q_OBJECT
public:
    TCRTabFrame(bool lowColour, QWidget* parent);
    void Show(const qvdlg::viewers::ViewerEngine& engine, OstObject* request) override;

    TFieldFrame* CRFrame;
    TImageLinkFrame* PrintLink;
};
