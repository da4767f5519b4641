#include "qmain.h"

#include <QByteArray>

int main(int argc, char *argv[])
{
    // The station draws nothing with OpenGL; Qt's GL integration would still load Mesa and LLVM
    // under X (about 50 MB). A value the user set is kept.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", QByteArrayLiteral("none"));
    return qMain(argc, argv);
}
