#include "corvane_app.h"

#include "corvane_dlg.h"
#include "dialog_template.h"

#include <QStyleFactory>

CCorvaneApp::CCorvaneApp(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QString::fromLatin1(resources::kAppName));
    setDesktopFileName(QStringLiteral("corvane"));
    // One style everywhere, so that the dialog's geometry in dialog units
    // holds on every desktop.
    setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

bool CCorvaneApp::InitInstance()
{
    CCorvaneDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal(); // the modal result is not looked at
    m_pMainWnd = nullptr;
    return false;
}
