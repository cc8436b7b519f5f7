// The two outward links of the help menu: the certification centre's certificate search
// page and the feedback letter. Each gives the user a visible answer: the page or the mail
// program opens, or a message says why not and what to do instead.
#pragma once

class QWidget;

// Opens the address of the setting (else the shipped parameter) "cert_search_url" through
// the desktop. Without an address the function is announced as not yet available; an
// address that cannot be opened is shown so that the user can open it by hand.
void OpenCertificateSearch(QWidget* Owner);
// Opens the feedback letter ("mailto:<support>?subject=Відгук про роботу програми Тарнея
// <version>") in the mail program; when none opens, shows the address and the subject to
// write to.
void OpenFeedback(QWidget* Owner);
