// The program speaks Ukrainian whatever the system's locale: a fresh system, a server or CI
// runs under C.UTF-8, whose month names, day names and number forms are English. Dates,
// month names and numbers shown to the user are written by UserLocale.
#pragma once

#include <QLocale>

// Ukrainian (Ukraine).
QLocale UserLocale();

// Makes UserLocale the default of the process, so that QLocale() and Qt's own widgets (date
// edits and their calendars, spin boxes, locale-aware comparison) follow it. The program
// calls it once at its start, before any window.
void InstallUserLocale();
