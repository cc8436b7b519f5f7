// Facts about the machine for the errors file: system, processor, display and memory.
#pragma once

#include <QString>

struct TSystemInfo {
    QString System;       // the distribution's name
    QString Version;      // the kernel's version
    QString SP;           // the product version of the distribution
    QString Manufacturer; // processor maker's identification, at most 10 characters
    QString CPUName;      // at most 48 characters
    QString Frequency;    // "%d Mhz"
    QString ScreenRes;    // "%dx%d"
    QString ColorDepth;   // "%d bit"
    QString PhysicalTotal, PhysicalFree; // "%d Mb"
    QString VirtualTotal, VirtualFree;   // "%d Mb"
};

// Never raises; what cannot be found stays empty (or 0).
TSystemInfo CollectSystemInfo();
