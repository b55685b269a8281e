// The tool's start-up: one instance per user session, then the tray dialog
// until the user ends the tool.
#pragma once

#include <QString>

#include <memory>
#include <string>

class QLockFile;
class QTranslator;

class CKIVPrintApp {
public:
    // The lock lives in lockDir (empty: the user's runtime directory); the
    // configuration file at iniPath (empty: beside the executable).
    explicit CKIVPrintApp(const QString& lockDir = {}, const std::string& iniPath = {});
    ~CKIVPrintApp();

    // Installs Qt's own translations for the language of the tool's texts,
    // so that standard buttons and dialogs speak it too; false when they are
    // not installed on this machine.
    bool LoadQtTranslations();
    // Puts the font that the service carries (it has the Chinese glyphs)
    // behind the application font, so that the tool's texts read on a
    // machine without a Chinese font; false when it cannot be registered.
    bool UseEmbeddedFont();
    // Takes the single-instance lock; false when another instance holds it,
    // after telling the user.
    bool AcquireInstanceLock();
    // Runs the tool; always false, as the tool has ended when it returns.
    bool InitInstance();
    int ExitInstance();

    const std::string& IniPath() const { return m_szIniPath; }

private:
    QString m_strLockDir;
    std::unique_ptr<QLockFile> m_hMutex;
    std::unique_ptr<QTranslator> m_pQtTranslator;
    std::string m_szIniPath;
};
