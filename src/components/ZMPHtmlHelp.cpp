#include "ZMPHtmlHelp.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWidget>

QString TZMPHtmlHelp::BaseURL;
bool TZMPHtmlHelp::DarkTheme = false;

namespace {

// Catches F1 anywhere in the application and turns it into a context help request.
class THelpKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A key press goes to the focused widget (or the active window) first; only when that
        // one ignores it does it travel up to the parents. Taking it at its first receiver
        // therefore takes it at the focused control.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier)
            return false;
        if (!key->isAutoRepeat()) {
            bool callHelp = true;
            TZMPHtmlHelp::AppHelp(TZMPHtmlHelp::HELP_CONTEXT,
                                  TZMPHtmlHelp::HelpContextOf(static_cast<QWidget*>(watched)), callHelp);
        }
        return true;
    }
};

QPointer<THelpKeyFilter> GHelpKeyFilter;

} // namespace

QString TZMPHtmlHelp::ThemeName()
{
    return DarkTheme ? QStringLiteral("dark") : QStringLiteral("light");
}

// Percent-encodes one "name=value" item of the query: control characters, space, non-ASCII bytes, the
// unsafe characters " # ' < > and "%" itself; everything else, "=" included, stays.
QString TZMPHtmlHelp::EncodeQueryItem(const QString& Item)
{
    static const QByteArray unsafe("\"#'<>%");
    const QByteArray bytes = Item.toUtf8();
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F || unsafe.contains(c))
            out += QStringLiteral("%%1").arg(b, 2, 16, QChar('0')).toUpper();
        else
            out += QChar(b);
    }
    return out;
}

QString TZMPHtmlHelp::HelpURL(int64_t Context)
{
    QString query;
    if (Context > 0)
        query = EncodeQueryItem(QStringLiteral("context=") + QString::number(Context)) + QChar('&');
    query += EncodeQueryItem(QStringLiteral("theme=") + ThemeName());
    return BaseURL + QChar('?') + query;
}

void TZMPHtmlHelp::OpenAddress(const QString& Address)
{
    // The desktop's browser is started and not waited for; its failures are not reported.
    QDesktopServices::openUrl(QUrl::fromEncoded(Address.toUtf8(), QUrl::TolerantMode));
}

bool TZMPHtmlHelp::AppHelp(uint16_t Command, int64_t Data, bool& CallHelp)
{
    CallHelp = false;
    if (Command == HELP_CONTEXT || Command == HELP_CONTEXTPOPUP)
        OpenAddress(HelpURL(Data));
    return true;
}

void TZMPHtmlHelp::ShowHelp()
{
    OpenAddress(HelpURL(0));
}

int64_t TZMPHtmlHelp::HelpContextOf(const QWidget* Widget)
{
    for (const QWidget* w = Widget; w; w = w->parentWidget()) {
        const QVariant v = w->property("HelpContext");
        if (v.isValid()) {
            bool ok = false;
            const qlonglong n = v.toLongLong(&ok);
            if (ok && n > 0)
                return n;
        }
    }
    return 0;
}

void TZMPHtmlHelp::InstallF1Handler()
{
    if (GHelpKeyFilter || !qApp)
        return;
    GHelpKeyFilter = new THelpKeyFilter(qApp);
    qApp->installEventFilter(GHelpKeyFilter);
}

void TZMPHtmlHelp::Finalize()
{
    BaseURL.clear();
    if (GHelpKeyFilter) {
        if (qApp)
            qApp->removeEventFilter(GHelpKeyFilter);
        delete GHelpKeyFilter;
    }
}
