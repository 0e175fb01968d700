/*
 * Keeps the workstation preferences of one TParamSys in memory and in step with the ZMPReg store.
 * The constructor reads every value from the Version, Startup, Default and Boot sections, and each
 * setter writes the store before it changes its field. The negative currency format and
 * InitializeParamSys also shape the process-wide CurrencyFormatSettings. The theme and toolbar
 * setters announce their change through the default message manager. FParamSys holds the one
 * instance: InitializeParamSys replaces it, ParamSys creates it on first use, and FinalizeParamSys
 * frees it.
 */
#include "data/ParamSys.h"

#include "platform/os/CurrencyFormatSettings.h"
#include "platform/os/ZMPRegistry.h"


namespace {

// Section names of the store; SVersion is also the value name that holds the version last run.
const QString SVersion = QStringLiteral("Version");
const QString SStartup = QStringLiteral("Startup");
const QString SDefault = QStringLiteral("Default");
const QString SBoot = QStringLiteral("Boot");

// Opened read-only by DarkMode, in the registry named by ZMPReg().FileName(), to find the system's
// application mode.
const QString PersonalizeKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize\\");

std::unique_ptr<TParamSys> FParamSys;

// Writes through the store first: a refused write leaves the held value as it was.
template <class T, class W>
void SetAndWrite(T& field, const T& value, W write)
{
    // An equal value skips the write, so setting a preference to what it already is never touches
    // the store.
    if (field == value)
        return;
    write();
    field = value;
}

} // namespace

TParamSys::TParamSys(const QString& currentVersion, const QLocale& locale) : FLocale(locale)
{
    TZMPRegistry& reg = ZMPReg();
    ReadVersion(currentVersion);

    // Each default passed here matches the field's initializer, so a missing entry gives the same
    // value a new object would have.
    FShowDeadlineOneDay = reg.ReadRegBoolean(SStartup, QStringLiteral("ShowDeadlineOneDay"), false);
    FShowTaskOneDay = reg.ReadRegBoolean(SStartup, QStringLiteral("ShowTaskOneDay"), true);
    FShowTaskOneWeek = reg.ReadRegBoolean(SStartup, QStringLiteral("ShowTaskOneWeek"), false);
    FShowWelcome = reg.ReadRegBoolean(SStartup, QStringLiteral("ShowWelcome"), true);

    FIncTaskDuration = reg.ReadRegInteger(SDefault, QStringLiteral("IncTaskDuration"), 1);
    FDefaultDocumentDirectory = reg.ReadRegString(SDefault, QStringLiteral("DefaultDocumentDirectory"), QString());
    FQrPrinterName = reg.ReadRegString(SDefault, QStringLiteral("QrPrinterName"), QString());
    FQrOutputBin = reg.ReadRegInteger(SDefault, QStringLiteral("QrOutputBin"), 0);
    FAutoGenerateFinancialEntryLink = reg.ReadRegBoolean(SDefault, QStringLiteral("AutoGenerateFinancialEntryLink"), true);
    FNameGenerationMode = reg.ReadRegInteger(SDefault, QStringLiteral("NameGenerationMode"), 0);
    FNegativeCurrencyFormat = reg.ReadRegInteger(SDefault, QStringLiteral("NegCurrFormat"), 0);
    // A stored number outside the enumeration reads as the default.
    const int theme = reg.ReadRegInteger(SDefault, QStringLiteral("UITheme"), utWindows);
    FUITheme = theme >= utLight && theme <= utWindows ? TUITheme(theme) : utWindows;
    const int toolbar = reg.ReadRegInteger(SDefault, QStringLiteral("ToolbarPosition"), tpLeft);
    // Only the number of tpTop selects it; 0, 5 or -1 all give tpLeft.
    FToolBarPosition = toolbar == tpTop ? tpTop : tpLeft;

    FCustomerCode = reg.ReadRegString(SBoot, QStringLiteral("CustomerCode"), QString());
    FUsername = reg.ReadRegString(SBoot, QStringLiteral("Username"), QString());
    FAutoConnect = reg.ReadRegBoolean(SBoot, QStringLiteral("AutoConnect"), false);
    FSaveCredentials = reg.ReadRegBoolean(SBoot, QStringLiteral("SaveCredentials"), false);
    FCompanyName = reg.ReadRegString(SBoot, QStringLiteral("CompanyName"), QString());
    FCompanyCity = reg.ReadRegString(SBoot, QStringLiteral("CompanyCity"), QString());

    // Runs once all fields are read, pushing the stored format (or default 0) into
    // CurrencyFormatSettings; InitializeParamSys then remaps the result.
    ApplyNegativeCurrencyFormat();
}

void TParamSys::ReadVersion(const QString& currentVersion)
{
    TZMPRegistry& reg = ZMPReg();
    // Example: stored "1.2" and current "1.3" give smUpdate, Version "1.3" and PreviousVersion
    // "1.2". No stored version gives smFirstTime and leaves PreviousVersion unwritten. Equal
    // versions keep smDefault.
    if (!currentVersion.isEmpty()) {
        const QString stored = reg.ReadRegString(SVersion, SVersion, QString());
        if (stored.isEmpty()) {
            FStartMode = smFirstTime;
            reg.WriteRegString(SVersion, SVersion, currentVersion);
        } else if (stored != currentVersion) {
            FStartMode = smUpdate;
            reg.WriteRegString(SVersion, SVersion, currentVersion);
            reg.WriteRegString(SVersion, QStringLiteral("PreviousVersion"), stored);
        }
    }
    // Read back from the store rather than taken from currentVersion, so an empty currentVersion
    // yields whatever was stored, or "0.0" when nothing was.
    FProductVersion = reg.ReadRegString(SVersion, SVersion, QStringLiteral("0.0"));
    FPreviousProductVersion = reg.ReadRegString(SVersion, QStringLiteral("PreviousVersion"), QStringLiteral("0.0"));
}

void TParamSys::ApplyNegativeCurrencyFormat()
{
    int format;
    // Stored 1 selects format 0, and 2 and 3 are used as they are; 0 or any other number takes the
    // locale's negative format.
    switch (FNegativeCurrencyFormat) {
    case 1:
        format = 0;
        break;
    case 2:
        format = 2;
        break;
    case 3:
        format = 3;
        break;
    default:
        format = LocaleNegativeCurrencyFormat(FLocale);
        break;
    }
    CurrencyFormatSettings().NegCurrFormat = format;
}

void TParamSys::SetShowDeadlineOneDay(bool value)
{
    SetAndWrite(FShowDeadlineOneDay, value,
                [&] { ZMPReg().WriteRegBoolean(SStartup, QStringLiteral("ShowDeadlineOneDay"), value); });
}

void TParamSys::SetShowTaskOneDay(bool value)
{
    SetAndWrite(FShowTaskOneDay, value, [&] { ZMPReg().WriteRegBoolean(SStartup, QStringLiteral("ShowTaskOneDay"), value); });
}

void TParamSys::SetShowTaskOneWeek(bool value)
{
    SetAndWrite(FShowTaskOneWeek, value,
                [&] { ZMPReg().WriteRegBoolean(SStartup, QStringLiteral("ShowTaskOneWeek"), value); });
}

void TParamSys::SetShowWelcome(bool value)
{
    SetAndWrite(FShowWelcome, value, [&] { ZMPReg().WriteRegBoolean(SStartup, QStringLiteral("ShowWelcome"), value); });
}

void TParamSys::SetIncTaskDuration(int value)
{
    SetAndWrite(FIncTaskDuration, value,
                [&] { ZMPReg().WriteRegInteger(SDefault, QStringLiteral("IncTaskDuration"), value); });
}

void TParamSys::SetDefaultDocumentDirectory(const QString& value)
{
    SetAndWrite(FDefaultDocumentDirectory, value,
                [&] { ZMPReg().WriteRegString(SDefault, QStringLiteral("DefaultDocumentDirectory"), value); });
}

void TParamSys::SetQrPrinterName(const QString& value)
{
    SetAndWrite(FQrPrinterName, value, [&] { ZMPReg().WriteRegString(SDefault, QStringLiteral("QrPrinterName"), value); });
}

void TParamSys::SetQrOutputBin(int value)
{
    SetAndWrite(FQrOutputBin, value, [&] { ZMPReg().WriteRegInteger(SDefault, QStringLiteral("QrOutputBin"), value); });
}

void TParamSys::SetAutoGenerateFinancialEntryLink(bool value)
{
    SetAndWrite(FAutoGenerateFinancialEntryLink, value,
                [&] { ZMPReg().WriteRegBoolean(SDefault, QStringLiteral("AutoGenerateFinancialEntryLink"), value); });
}

void TParamSys::SetNameGenerationMode(int value)
{
    SetAndWrite(FNameGenerationMode, value,
                [&] { ZMPReg().WriteRegInteger(SDefault, QStringLiteral("NameGenerationMode"), value); });
}

// Not done through SetAndWrite because the new value must also reach CurrencyFormatSettings, and
// that happens only after the store has accepted it.
void TParamSys::SetNegativeCurrencyFormat(int value)
{
    if (FNegativeCurrencyFormat == value)
        return;
    ZMPReg().WriteRegInteger(SDefault, QStringLiteral("NegCurrFormat"), value);
    FNegativeCurrencyFormat = value;
    ApplyNegativeCurrencyFormat();
}

// The message goes out after the field changes, so a receiver that reads UITheme() or DarkMode()
// sees the new theme.
void TParamSys::SetUITheme(TUITheme value)
{
    if (FUITheme == value)
        return;
    ZMPReg().WriteRegInteger(SDefault, QStringLiteral("UITheme"), int(value));
    FUITheme = value;
    TMessageManager::DefaultManager().SendMessage(this, std::make_unique<TParamSysChangedMessage>(pkUITheme));
}

void TParamSys::SetToolBarPosition(TToolbarPosition value)
{
    if (FToolBarPosition == value)
        return;
    ZMPReg().WriteRegInteger(SDefault, QStringLiteral("ToolbarPosition"), int(value));
    FToolBarPosition = value;
    TMessageManager::DefaultManager().SendMessage(this, std::make_unique<TParamSysChangedMessage>(pkToolBarPosition));
}

void TParamSys::SetCustomerCode(const QString& value)
{
    SetAndWrite(FCustomerCode, value, [&] { ZMPReg().WriteRegString(SBoot, QStringLiteral("CustomerCode"), value); });
}

void TParamSys::SetUsername(const QString& value)
{
    SetAndWrite(FUsername, value, [&] { ZMPReg().WriteRegString(SBoot, QStringLiteral("Username"), value); });
}

void TParamSys::SetAutoConnect(bool value)
{
    SetAndWrite(FAutoConnect, value, [&] { ZMPReg().WriteRegBoolean(SBoot, QStringLiteral("AutoConnect"), value); });
}

void TParamSys::SetSaveCredentials(bool value)
{
    SetAndWrite(FSaveCredentials, value, [&] { ZMPReg().WriteRegBoolean(SBoot, QStringLiteral("SaveCredentials"), value); });
}

void TParamSys::SetCompanyName(const QString& value)
{
    SetAndWrite(FCompanyName, value, [&] { ZMPReg().WriteRegString(SBoot, QStringLiteral("CompanyName"), value); });
}

void TParamSys::SetCompanyCity(const QString& value)
{
    SetAndWrite(FCompanyCity, value, [&] { ZMPReg().WriteRegString(SBoot, QStringLiteral("CompanyCity"), value); });
}

bool TParamSys::DarkMode() const
{
    if (FUITheme == utDark)
        return true;
    if (FUITheme != utWindows)
        return false;
    // The system's mode is looked up once and cached in the mutable FWindowsTheme; later calls
    // reuse it until ResetWindowsTheme.
    if (FWindowsTheme == TWindowsTheme::wtUnknown) {
        // The system's application mode, as the current user's settings record it.
        FWindowsTheme = TWindowsTheme::wtLight;
        try {
            TRegistry reg(ZMPReg().FileName());
            if (reg.OpenKeyReadOnly(PersonalizeKey)) {
                TRegDataInfo info;
                // Only an integer AppsUseLightTheme equal to 0 means dark; any other number,
                // another data type or a missing value keeps light.
                if (reg.GetDataInfo(QStringLiteral("AppsUseLightTheme"), info) && info.RegData == TRegDataType::rdInteger
                    && reg.ReadInteger(QStringLiteral("AppsUseLightTheme")) == 0)
                    FWindowsTheme = TWindowsTheme::wtDark;
                reg.CloseKey();
            }
        } catch (const ERegistryException&) {
            // An unreadable settings file: the light mode.
        }
    }
    return FWindowsTheme == TWindowsTheme::wtDark;
}

TParamSys& ParamSys()
{
    // A first use before any InitializeParamSys builds the instance with the default version and
    // the system locale.
    if (!FParamSys)
        InitializeParamSys();
    return *FParamSys;
}

void InitializeParamSys(const QString& currentVersion, const QLocale& locale)
{
    // The old instance goes first, so a second call reads the store afresh and its constructor
    // writes into freshly reset settings.
    FParamSys.reset();
    // The process starts with the user locale's settings.
    TCurrencyFormatSettings& f = CurrencyFormatSettings();
    // The reset from the locale must come before the constructor, because
    // ApplyNegativeCurrencyFormat then overwrites NegCurrFormat in these same settings.
    f = TCurrencyFormatSettings::FromLocale(locale);
    FParamSys = std::make_unique<TParamSys>(currentVersion, locale);
    f.CurrencyString.clear();
    if (f.CurrencyFormat == 2)
        f.CurrencyFormat = 0;
    else if (f.CurrencyFormat == 3)
        f.CurrencyFormat = 1;
    // Indexed by the negative format now in force, including the one the constructor applied; a
    // value outside 0..15 is left as it is.
    static const int withoutSpace[16] = {0, 1, 2, 3, 4, 5, 6, 7, 5, 1, 7, 3, 2, 6, 0, 4};
    if (f.NegCurrFormat >= 0 && f.NegCurrFormat < 16)
        f.NegCurrFormat = withoutSpace[f.NegCurrFormat];
}

void FinalizeParamSys()
{
    FParamSys.reset();
}
