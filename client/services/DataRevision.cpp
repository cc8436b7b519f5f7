#include "client/services/DataRevision.h"

#include "client/services/Log.h"

// Stand-in until the database layer exists: it says so in the log and checks nothing.
void CheckDataIntegrity() {
    WriteLog(QStringLiteral("CheckDataIntegrity: stand-in, the database layer is not built yet; "
                            "nothing was checked"),
             QStringLiteral("main"));
}
