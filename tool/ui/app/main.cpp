// Velmora: the desktop tool that configures and controls the print service.
#include "tool/ui/KIVPrintApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    // The tool lives in the tray: closing the settings window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    // Arguments have no effect.
    CKIVPrintApp theApp;
    theApp.InitInstance();
    return theApp.ExitInstance();
}
