// Machine facts for the errors file, from Qt's system information, /proc/cpuinfo,
// sysinfo(2) and the primary screen (when the program has a display).
#include "client/services/core/SystemInfo.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>

#include <cmath>
#include <sys/sysinfo.h>

namespace {

// The value of the first "key : value" line of /proc/cpuinfo with that key.
QString CpuInfoValue(const QByteArray& cpuinfo, const QByteArray& key) {
    for (const QByteArray& line : cpuinfo.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed() == key) {
            return QString::fromUtf8(line.mid(colon + 1).trimmed());
        }
    }
    return QString();
}

QString Megabytes(unsigned long long bytes) {
    return QStringLiteral("%1 Mb").arg(bytes / 1048576ULL);
}

} // namespace

TSystemInfo CollectSystemInfo() {
    TSystemInfo info;
    try {
        info.System = QSysInfo::prettyProductName();
        info.Version = QSysInfo::kernelVersion();
        info.SP = QSysInfo::productVersion();

        QFile cpu(QStringLiteral("/proc/cpuinfo"));
        QByteArray cpuinfo;
        if (cpu.open(QIODevice::ReadOnly)) {
            cpuinfo = cpu.readAll(); // a proc file: its size reads as 0, so read to the end
        }
        info.Manufacturer = CpuInfoValue(cpuinfo, "vendor_id").left(10).trimmed();
        info.CPUName = CpuInfoValue(cpuinfo, "model name").left(48).trimmed();
        const double mhz = CpuInfoValue(cpuinfo, "cpu MHz").toDouble();
        info.Frequency = QStringLiteral("%1 Mhz").arg(qlonglong(std::llround(mhz)));

        int width = 0, height = 0, depth = 0;
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                const QSize size = screen->size() * screen->devicePixelRatio();
                width = size.width();
                height = size.height();
                depth = screen->depth();
            }
        }
        info.ScreenRes = QStringLiteral("%1x%2").arg(width).arg(height);
        info.ColorDepth = QStringLiteral("%1 bit").arg(depth);

        struct sysinfo memory {};
        if (::sysinfo(&memory) == 0) {
            const unsigned long long unit = memory.mem_unit ? memory.mem_unit : 1;
            info.PhysicalTotal = Megabytes(memory.totalram * unit);
            info.PhysicalFree = Megabytes(memory.freeram * unit);
            info.VirtualTotal = Megabytes((memory.totalram + memory.totalswap) * unit);
            info.VirtualFree = Megabytes((memory.freeram + memory.freeswap) * unit);
        }
    } catch (...) {
        // what could not be found stays empty
    }
    return info;
}
