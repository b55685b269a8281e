#include "tool/ui/KIVPrintApp.h"

#include "graphics/EmbeddedFont.h"
#include "tool/ConfigFile.h"
#include "tool/ui/KIVPrintDlg.h"
#include "tool/ui/Notice.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QLockFile>
#include <QStandardPaths>
#include <QTranslator>

CKIVPrintApp::CKIVPrintApp(const QString& lockDir, const std::string& iniPath)
    : m_strLockDir(lockDir), m_szIniPath(iniPath.empty() ? ConfigFilePath() : iniPath)
{
    if (m_strLockDir.isEmpty())
        m_strLockDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (m_strLockDir.isEmpty())
        m_strLockDir = QDir::tempPath();
}

CKIVPrintApp::~CKIVPrintApp()
{
    ExitInstance();
}

bool CKIVPrintApp::LoadQtTranslations()
{
    // The tool's own texts are Chinese, whatever the desktop's language.
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    m_pQtTranslator = std::move(translator);
    return true;
}

bool CKIVPrintApp::UseEmbeddedFont()
{
    // The bytes live as long as the program, so they are not copied.
    const std::span<const uint8_t> bytes = PathLib::EmbeddedFontBytes();
    const int id = QFontDatabase::addApplicationFontFromData(
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    const QStringList embedded = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (embedded.isEmpty())
        return false;
    // The desktop's font stays first, named as it resolved (a generic name
    // such as "Sans Serif" would be passed over for the next family); ours
    // only draws what that one lacks.
    QFont font = QApplication::font();
    QStringList families = {QFontInfo(font).family()};
    if (!families.contains(embedded.first()))
        families << embedded.first();
    font.setFamilies(families);
    QApplication::setFont(font);
    return true;
}

bool CKIVPrintApp::AcquireInstanceLock()
{
    if (m_hMutex && m_hMutex->isLocked())
        return true;
    m_hMutex = std::make_unique<QLockFile>(
        QDir(m_strLockDir).filePath(QString::fromUtf8(kConfigServiceName) + QStringLiteral(".lock")));
    // A lock left by an instance that died is taken over (its process is
    // gone); a living one's never goes stale.
    m_hMutex->setStaleLockTime(0);
    if (m_hMutex->tryLock(0))
        return true;
    m_hMutex.reset();
    ShowMessageBox(nullptr, QStringLiteral("应用程序已经运行!"));
    return false;
}

bool CKIVPrintApp::InitInstance()
{
    LoadQtTranslations();
    // Before the first text, the single-instance box included.
    UseEmbeddedFont();
    if (!AcquireInstanceLock())
        return false;
    CKIVPrintDlg dlg(m_szIniPath, SystemServiceCalls());
    dlg.DoModal();
    return false;
}

int CKIVPrintApp::ExitInstance()
{
    if (m_hMutex) {
        m_hMutex->unlock();
        m_hMutex.reset();
    }
    return 0;
}
