#pragma once
// The preferences of the user on this workstation. Read from the settings store
// (ZMPReg) when the object is created, kept in memory, and written back at once
// by every setter that changes a value.
#include "platform/core/ZMPVersion.h"
#include "platform/os/MessageManager.h"

#include <QLocale>
#include <QString>

enum TStartMode { smDefault, smFirstTime, smUpdate };
enum TUITheme { utLight = 0, utDark = 1, utWindows = 2 };
enum TToolbarPosition { tpLeft = 0, tpTop = 1 };
enum TParamSysKey { pkUITheme, pkToolBarPosition };

// Sent by SetUITheme and SetToolBarPosition, with ParamSys as sender, through
// TMessageManager::DefaultManager().
class TParamSysChangedMessage : public TMessage<TParamSysKey> {
public:
    using TMessage<TParamSysKey>::TMessage;
};

class TParamSys {
public:
    enum class TWindowsTheme { wtUnknown, wtLight, wtDark };

    // CurrentVersion is the running program's "major.minor" ("" leaves the start
    // mode at smDefault and touches no version value). Locale gives the negative
    // currency format used when NegativeCurrencyFormat is 0.
    explicit TParamSys(const QString& currentVersion = GetShortVersion(), const QLocale& locale = QLocale::system());

    TStartMode StartMode() const { return FStartMode; }
    const QString& ProductVersion() const { return FProductVersion; }
    const QString& PreviousProductVersion() const { return FPreviousProductVersion; }

    bool ShowDeadlineOneDay() const { return FShowDeadlineOneDay; }
    void SetShowDeadlineOneDay(bool value);
    bool ShowTaskOneDay() const { return FShowTaskOneDay; }
    void SetShowTaskOneDay(bool value);
    bool ShowTaskOneWeek() const { return FShowTaskOneWeek; }
    void SetShowTaskOneWeek(bool value);
    bool ShowWelcome() const { return FShowWelcome; }
    void SetShowWelcome(bool value);

    int IncTaskDuration() const { return FIncTaskDuration; }
    void SetIncTaskDuration(int value);
    const QString& DefaultDocumentDirectory() const { return FDefaultDocumentDirectory; }
    void SetDefaultDocumentDirectory(const QString& value);
    const QString& QrPrinterName() const { return FQrPrinterName; }
    void SetQrPrinterName(const QString& value);
    int QrOutputBin() const { return FQrOutputBin; }
    void SetQrOutputBin(int value);
    bool AutoGenerateFinancialEntryLink() const { return FAutoGenerateFinancialEntryLink; }
    void SetAutoGenerateFinancialEntryLink(bool value);
    int NameGenerationMode() const { return FNameGenerationMode; }
    void SetNameGenerationMode(int value);
    int NegativeCurrencyFormat() const { return FNegativeCurrencyFormat; }
    // Also applies the format to the process's currency format settings.
    void SetNegativeCurrencyFormat(int value);
    TUITheme UITheme() const { return FUITheme; }
    void SetUITheme(TUITheme value);
    TToolbarPosition ToolBarPosition() const { return FToolBarPosition; }
    void SetToolBarPosition(TToolbarPosition value);

    const QString& CustomerCode() const { return FCustomerCode; }
    void SetCustomerCode(const QString& value);
    const QString& Username() const { return FUsername; }
    void SetUsername(const QString& value);
    bool AutoConnect() const { return FAutoConnect; }
    void SetAutoConnect(bool value);
    bool SaveCredentials() const { return FSaveCredentials; }
    void SetSaveCredentials(bool value);
    const QString& CompanyName() const { return FCompanyName; }
    void SetCompanyName(const QString& value);
    const QString& CompanyCity() const { return FCompanyCity; }
    void SetCompanyCity(const QString& value);

    // UITheme is utDark, or utWindows while the system uses its dark application mode.
    bool DarkMode() const;
    // Forgets the cached system theme; the next DarkMode asks again.
    void ResetWindowsTheme() { FWindowsTheme = TWindowsTheme::wtUnknown; }
    TWindowsTheme WindowsTheme() const { return FWindowsTheme; }

private:
    void ReadVersion(const QString& currentVersion);
    void ApplyNegativeCurrencyFormat();

    QLocale FLocale;
    TStartMode FStartMode = smDefault;
    QString FProductVersion;
    QString FPreviousProductVersion;
    bool FShowDeadlineOneDay = false;
    bool FShowTaskOneDay = true;
    bool FShowTaskOneWeek = false;
    bool FShowWelcome = true;
    int FIncTaskDuration = 1;
    QString FDefaultDocumentDirectory;
    QString FQrPrinterName;
    int FQrOutputBin = 0;
    bool FAutoGenerateFinancialEntryLink = true;
    int FNameGenerationMode = 0;
    int FNegativeCurrencyFormat = 0;
    TUITheme FUITheme = utWindows;
    TToolbarPosition FToolBarPosition = tpLeft;
    QString FCustomerCode;
    QString FUsername;
    bool FAutoConnect = false;
    bool FSaveCredentials = false;
    QString FCompanyName;
    QString FCompanyCity;
    mutable TWindowsTheme FWindowsTheme = TWindowsTheme::wtUnknown;
};

// The one instance; created by InitializeParamSys (at first use when not yet done).
TParamSys& ParamSys();

// Start of the process: creates ParamSys (which reads the store and applies the
// negative format), then empties the currency symbol of CurrencyFormatSettings()
// and switches its formats to their variants without a space
// (2 -> 0, 3 -> 1; negative 8 -> 5, 9 -> 1, 10 -> 7, 11 -> 3, 12 -> 2, 13 -> 6, 14 -> 0, 15 -> 4).
void InitializeParamSys(const QString& currentVersion = GetShortVersion(),
                        const QLocale& locale = QLocale::system());
// End of the process: frees ParamSys.
void FinalizeParamSys();
