// The help and the two outward links of the help menu: the certification centre's
// certificate search page and the feedback letter. Each gives the user a visible answer:
// the help file, the page or the mail program opens, or a message says why not and what to
// do instead.
#pragma once

class QWidget;

// Every help action and help button: opens the application's help file (its property
// "helpFile") at the start of the program when the file is there. This build ships none,
// so the user is told, always in the same words, that the help is not available and whom
// to ask instead. Topic is the help context of the window (for the log).
void ShowHelp(int Topic, QWidget* Owner);
// Opens the address of the setting (else the shipped parameter) "cert_search_url" through
// the desktop. Without a web address the user is told which setting to set and where; an
// address that cannot be opened is shown so that the user can open it by hand.
void OpenCertificateSearch(QWidget* Owner);
// Opens the feedback letter ("mailto:<support>?subject=Відгук про роботу програми Тарнея
// <version>") in the mail program; when none opens, shows the address and the subject to
// write to.
void OpenFeedback(QWidget* Owner);
