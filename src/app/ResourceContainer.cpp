/*
 * Builds every icon collection the program's windows draw with, at run time rather than from image
 * files. Each image is SVG text made by stacking one or more named glyph bodies on a 32 by 32 grid
 * and replacing their colour placeholders with one of three colour sets. The constructor fills the
 * container with named TImageCollection children. Toolbar and detail toolbar image lists register
 * to be pointed at the matching collection, and StyleChanged points them again after a theme
 * change, choosing the dark or light detail set through TZMPStyleManager::DarkMode. One container
 * lives in a function-local unique_ptr: the first ResourceContainer() call creates it, and a Qt
 * post routine frees it when the application object goes away.
 */
#include "ResourceContainer.h"

#include "components/ZMPThemes.h"
#include "components/ZMPVirtualImageList.h"

#include <QCoreApplication>
#include <QMap>
#include <memory>

namespace {

// Colours of one set of drawings.
struct TInk {
    const char* Ink;     // outlines
    const char* Accent;  // positive marks (add, start)
    const char* Danger;  // negative marks (delete, stop)
    const char* Paper;   // fill of sheets
    const char* Soft;    // fill of solid shapes
};

// Toolbar buttons sit on both backgrounds: mid tones.
constexpr TInk kButtons{"#3A72C4", "#2E9E57", "#D9463B", "#FFFFFF", "#D6E4F7"};
// kLight and kDark are used only by the two detail toolbar collections, one of which is picked
// from DarkMode. Every other collection uses kButtons.
constexpr TInk kLight{"#2C4F7C", "#2E8B50", "#C8372D", "#FFFFFF", "#DCE6F2"};
constexpr TInk kDark{"#A9C8F2", "#6ACB8A", "#F07A70", "#2E3440", "#3B4556"};

// Bodies of the drawings on a 32 x 32 grid. $I ink, $A accent, $D danger, $P paper, $S soft.
const QMap<QString, QString>& Glyphs()
{
    // Built once, on the first call, and shared afterwards. Keys are the part names that the image
    // lists below refer to. A few bodies carry a literal colour instead of a placeholder, and no
    // colour set changes it.
    static const QMap<QString, QString> g = {
        {"plus", R"(<path d="M16 6v20M6 16h20" stroke="$A" stroke-width="4"/>)"},
        {"trash", R"(<path d="M6 9h20M13 9V5h6v4" stroke="$D" stroke-width="2.2"/><path d="M8 9l1.5 18h13L24 9z" stroke="$D" stroke-width="2.2" fill="$P"/><path d="M13.5 13v10M18.5 13v10" stroke="$D" stroke-width="1.8"/>)"},
        {"disk", R"(<path d="M5 5h18l4 4v18H5z" stroke="$I" stroke-width="2.2" fill="$S"/><path d="M10 5h11v7H10z" stroke="$I" stroke-width="2" fill="$P"/><path d="M9 17h14v10H9z" stroke="$I" stroke-width="2" fill="$P"/>)"},
        {"cross", R"(<path d="M8 8l16 16M24 8L8 24" stroke="$D" stroke-width="3.6"/>)"},
        {"right", R"(<path d="M6 16h19M18 8l8 8-8 8" stroke="$I" stroke-width="3"/>)"},
        {"left", R"(<path d="M26 16H7M14 8l-8 8 8 8" stroke="$I" stroke-width="3"/>)"},
        {"up", R"(<path d="M16 26V7M8 14l8-8 8 8" stroke="$I" stroke-width="3"/>)"},
        {"down", R"(<path d="M16 6v19M8 18l8 8 8-8" stroke="$I" stroke-width="3"/>)"},
        {"top", R"(<path d="M7 5h18M16 27V11M9 17l7-7 7 7" stroke="$I" stroke-width="3"/>)"},
        {"bottom", R"(<path d="M7 27h18M16 5v16M9 15l7 7 7-7" stroke="$I" stroke-width="3"/>)"},
        {"printer", R"(<path d="M9 4h14v8H9z" stroke="$I" stroke-width="2" fill="$P"/><rect x="3" y="12" width="26" height="11" rx="2" stroke="$I" stroke-width="2" fill="$S"/><path d="M9 19h14v9H9z" stroke="$I" stroke-width="2" fill="$P"/><circle cx="24.5" cy="16" r="1.3" fill="$A"/>)"},
        {"import", R"(<path d="M16 4v15M10 13l6 6 6-6" stroke="$A" stroke-width="2.8"/><path d="M5 21v6h22v-6" stroke="$I" stroke-width="2.4"/>)"},
        {"export", R"(<path d="M16 20V5M10 11l6-6 6 6" stroke="$A" stroke-width="2.8"/><path d="M5 21v6h22v-6" stroke="$I" stroke-width="2.4"/>)"},
        {"watch", R"(<circle cx="16" cy="18" r="10" stroke="$I" stroke-width="2.2" fill="$P"/><path d="M13 4h6M16 4v4M24 9l2-2" stroke="$I" stroke-width="2.2"/>)"},
        {"play", R"(<path d="M13.5 13.5v9l7-4.5z" fill="$A" stroke="$A" stroke-width="1.5"/>)"},
        {"stop", R"(<path d="M12.5 14.5h7v7h-7z" fill="$D" stroke="$D" stroke-width="1.5"/>)"},
        {"copy", R"(<path d="M6 22V6a2 2 0 0 1 2-2h12" stroke="$I" stroke-width="2.2"/><rect x="10" y="10" width="16" height="18" rx="2" stroke="$I" stroke-width="2.2" fill="$P"/>)"},
        {"calendar", R"(<rect x="4" y="6" width="24" height="22" rx="2" stroke="$I" stroke-width="2.2" fill="$P"/><path d="M4 12h24M10 3v6M22 3v6" stroke="$I" stroke-width="2.2"/>)"},
        {"cells", R"(<path d="M9 17h2M15 17h2M21 17h2M9 22h2M15 22h2M21 22h2" stroke="$I" stroke-width="2.4"/>)"},
        {"day", R"(<path d="M14 18l3-2v9" stroke="$A" stroke-width="2.4"/>)"},
        {"week", R"(<path d="M7 16h18v8H7z" fill="$A" stroke="$A" stroke-width="1.2" fill-opacity="0.45"/><path d="M7 20h18" stroke="$A" stroke-width="1.2"/>)"},
        {"repeat", R"(<path d="M6 14a9 9 0 0 1 16-5l3 3M25 6v6h-6M26 18a9 9 0 0 1-16 5l-3-3M7 26v-6h6" stroke="$I" stroke-width="2.4"/>)"},
        {"skip", R"(<path d="M6 8l11 8-11 8z" fill="$S" stroke="$I" stroke-width="2.2"/><path d="M24 8v16" stroke="$I" stroke-width="3"/>)"},
        {"key", R"(<circle cx="10" cy="16" r="5.5" stroke="$I" stroke-width="2.4" fill="$S"/><path d="M15.5 16H28M24 16v5M28 16v4" stroke="$I" stroke-width="2.4"/>)"},
        {"ledger", R"(<rect x="5" y="4" width="22" height="24" rx="2" stroke="$I" stroke-width="2.2" fill="$P"/><path d="M5 10h22M13 10v18M17 15h6M17 20h6M17 25h4" stroke="$I" stroke-width="1.8"/>)"},
        {"folder", R"(<path d="M3 9a2 2 0 0 1 2-2h7l3 3h12a2 2 0 0 1 2 2v13a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" stroke="$I" stroke-width="2.2" fill="$S"/>)"},
        {"folderopen", R"(<path d="M3 25V9a2 2 0 0 1 2-2h7l3 3h10a2 2 0 0 1 2 2v2" stroke="$I" stroke-width="2.2"/><path d="M3 25l4-11h22l-4 11z" stroke="$I" stroke-width="2.2" fill="$S"/>)"},
        {"clock", R"(<circle cx="15" cy="15" r="11" stroke="$I" stroke-width="2.2" fill="$P"/><path d="M15 8v7l5 3" stroke="$I" stroke-width="2.2"/>)"},
        {"sun", R"(<path d="M15 6a11 11 0 0 1 11 11H4A11 11 0 0 1 15 6z" stroke="$I" stroke-width="2.2" fill="$S"/><path d="M15 17v10M10 27h10" stroke="$I" stroke-width="2.2"/>)"},
        {"invoice", R"(<path d="M6 3h13l6 6v19H6z" stroke="$I" stroke-width="2.2" fill="$P"/><path d="M19 3v6h6M10 14h6M10 18h4" stroke="$I" stroke-width="1.8"/><circle cx="19" cy="20" r="3.5" stroke="$A" stroke-width="2"/>)"},
        {"receipt", R"(<path d="M7 3h16v24l-2.7-2-2.7 2-2.6-2-2.7 2-2.6-2L7 27z" stroke="$I" stroke-width="2.2" fill="$P"/><path d="M11 9h8M11 13h8M11 17h5" stroke="$I" stroke-width="1.8"/>)"},
        {"briefcase", R"(<rect x="3" y="10" width="24" height="16" rx="2" stroke="$I" stroke-width="2.2" fill="$S"/><path d="M11 10V7a1 1 0 0 1 1-1h6a1 1 0 0 1 1 1v3M3 17h24" stroke="$I" stroke-width="2.2"/>)"},
        {"hourglass", R"(<path d="M8 4h14M8 27h14" stroke="$I" stroke-width="2.4"/><path d="M10 4c0 7 10 7 10 11.5S10 21 10 27h10c0-6-10-7-10-11.5S20 11 20 4z" stroke="$I" stroke-width="2" fill="$S"/>)"},
        {"book", R"(<path d="M4 6h9a3 3 0 0 1 3 3v18a2 2 0 0 0-2-2H4zM28 6h-9a3 3 0 0 0-3 3v18a2 2 0 0 1 2-2h10z" stroke="$I" stroke-width="2.2" fill="$P"/>)"},
        {"envelope", R"(<rect x="3" y="7" width="24" height="17" rx="2" stroke="$I" stroke-width="2.2" fill="$P"/><path d="M3 8l12 9 12-9" stroke="$I" stroke-width="2.2"/>)"},
        {"card", R"(<rect x="3" y="6" width="24" height="19" rx="2" stroke="$I" stroke-width="2.2" fill="$P"/><circle cx="10" cy="13" r="3" stroke="$I" stroke-width="2"/><path d="M5.5 21c1-3.5 8-3.5 9 0M18 11h6M18 15h6M18 19h4" stroke="$I" stroke-width="1.8"/>)"},
        {"bell", R"(<path d="M8 22v-8a8 8 0 0 1 16 0v8l3 3H5z" stroke="$I" stroke-width="2.2" fill="$S"/><path d="M13 27a3 3 0 0 0 6 0" stroke="$I" stroke-width="2.2"/>)"},
        {"history", R"(<path d="M6 16a10 10 0 1 0 3-7.1" stroke="$I" stroke-width="2.4"/><path d="M5 4v6h6" stroke="$I" stroke-width="2.4"/><path d="M16 10v6l4 3" stroke="$I" stroke-width="2.4"/>)"},
        {"gear", R"(<circle cx="16" cy="16" r="8.5" stroke="$I" stroke-width="2.2" fill="$S"/><circle cx="16" cy="16" r="3.5" stroke="$I" stroke-width="2.2" fill="$P"/><path d="M16 3v4M16 25v4M3 16h4M25 16h4M6.8 6.8l2.8 2.8M22.4 22.4l2.8 2.8M6.8 25.2l2.8-2.8M22.4 9.6l2.8-2.8" stroke="$I" stroke-width="2.6"/>)"},
        {"help", R"(<circle cx="16" cy="16" r="12" stroke="$I" stroke-width="2.2" fill="$P"/><path d="M12 12.5a4 4 0 1 1 6 3.4c-1.3.8-2 1.6-2 3.1" stroke="$I" stroke-width="2.4"/><circle cx="16" cy="23" r="1.5" fill="$I"/>)"},
        {"pencil", R"(<path d="M6 26l1.5-6L21 6.5l4.5 4.5L12 24.5z" stroke="$I" stroke-width="2.2" fill="$S"/><path d="M18 9.5l4.5 4.5" stroke="$I" stroke-width="2"/>)"},
        {"search", R"(<circle cx="13" cy="13" r="8" stroke="$I" stroke-width="2.6" fill="$P"/><path d="M19 19l8 8" stroke="$I" stroke-width="3.2"/>)"},
        {"check", R"(<path d="M6 17l7 7L26 9" stroke="$A" stroke-width="3.6"/>)"},
        {"wand", R"(<path d="M5 27L20 12" stroke="$I" stroke-width="3.2"/><path d="M20 12l3-3" stroke="$A" stroke-width="3.2"/><path d="M24 3v4M22 5h4M27 12v3M25.5 13.5h3M14 4v3M12.5 5.5h3" stroke="$A" stroke-width="1.8"/>)"},
        {"circle", R"(<circle cx="16" cy="16" r="11" stroke="$I" stroke-width="2.4" fill="$P"/>)"},
        {"checkedcircle", R"(<circle cx="16" cy="16" r="11" stroke="$A" stroke-width="2.4" fill="$A"/><path d="M10.5 16.5l4 4 7-8" stroke="#FFFFFF" stroke-width="3"/>)"},
        {"cloudlock", R"(<path d="M9 23a6 6 0 0 1-.6-12A8.5 8.5 0 0 1 25 12.5 5.3 5.3 0 0 1 24 23z" stroke="$I" stroke-width="2.2" fill="$S"/><rect x="12.5" y="17" width="8" height="7" rx="1" fill="$I"/><path d="M14 17v-2a2.5 2.5 0 0 1 5 0v2" stroke="$I" stroke-width="1.8"/>)"},
        {"badgeadd", R"(<circle cx="24.5" cy="24.5" r="6.5" fill="$A"/><path d="M24.5 21v7M21 24.5h7" stroke="#FFFFFF" stroke-width="2.2"/>)"},
        {"badgeopen", R"(<circle cx="24.5" cy="24.5" r="6.5" fill="$I"/><path d="M21.8 27.2l5.2-5.2M22.5 21.8H27v4.5" stroke="$P" stroke-width="2"/>)"},
        {"badgealert", R"(<circle cx="24.5" cy="24.5" r="6.5" fill="$D"/><path d="M24.5 21v4" stroke="#FFFFFF" stroke-width="2.2"/><circle cx="24.5" cy="28" r="1.1" fill="#FFFFFF"/>)"},
    };
    // Returns a reference to the static map, so callers never copy it.
    return g;
}

// Concatenates the bodies in the order of parts, so later parts paint over earlier ones. For
// example, {"folder", "badgeadd"} draws the badge on top of the folder. A part name missing from
// the map yields an empty QString from value() and adds nothing.
QByteArray Drawing(const QStringList& parts, const TInk& ink)
{
    QString body;
    for (const QString& p : parts)
        body += Glyphs().value(p);
    // Replacement runs once on the joined text, so one pass colours every part. The colour values
    // contain no '$', so a replaced value can never be matched again by a later placeholder.
    body.replace(QStringLiteral("$I"), QLatin1String(ink.Ink));
    body.replace(QStringLiteral("$A"), QLatin1String(ink.Accent));
    body.replace(QStringLiteral("$D"), QLatin1String(ink.Danger));
    body.replace(QStringLiteral("$P"), QLatin1String(ink.Paper));
    body.replace(QStringLiteral("$S"), QLatin1String(ink.Soft));
    // The root sets fill to none and round caps and joins. Glyphs that set only a stroke therefore
    // draw outlines, and only bodies with their own fill are filled. The result is UTF-8 bytes, as
    // TImageCollection::Add takes them.
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" viewBox=\"0 0 32 32\" "
                          "fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\">%1</svg>")
        .arg(body)
        .toUtf8();
}

// Returns a collection parented to owner, so it is freed with the container. It carries the given
// object name and one image for each entry of images, in list order.
TImageCollection* MakeCollection(QObject* owner, const char* name,
                                 const QList<QPair<QString, QStringList>>& images, const TInk& ink)
{
    auto* c = new TImageCollection(owner);
    c->setObjectName(QLatin1String(name));
    for (const auto& [imageName, parts] : images) {
        // Add reports whether the drawing was accepted. The result is checked only by the debug
        // assertion, and in release builds a rejected image is skipped silently.
        const bool ok = c->Add(imageName, Drawing(parts, ink));
        Q_ASSERT_X(ok, "TResourceContainer", "invalid drawing");
        (void)ok;
    }
    return c;
}

// Both detail collections are built from this same list. They therefore hold the same image names
// in the same order, so switching a list from one to the other keeps its item names valid.
QList<QPair<QString, QStringList>> DetailImages()
{
    return {{"Item1", {"plus"}},   {"Item2", {"pencil"}}, {"Item3", {"cross"}},   {"Item4", {"repeat"}},
            {"Item5", {"up"}},     {"Item6", {"down"}},   {"Item7", {"top"}},     {"Item8", {"bottom"}},
            {"Item9", {"search"}}, {"Item10", {"folderopen"}}, {"Item11", {"copy"}}, {"Item12", {"check"}}};
}

// Kept apart from ResourceContainer() so that FreeResourceContainer can reset the holder without
// creating a container first.
std::unique_ptr<TResourceContainer>& Instance()
{
    static std::unique_ptr<TResourceContainer> instance;
    return instance;
}

} // namespace

// All collections are created here, as Qt children of the container. Registration and StyleChanged
// can therefore rely on every imc pointer being set.
TResourceContainer::TResourceContainer(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("ResourceContainer"));
    // Combined entries stack their parts. For example, "start-chronometer" is the watch body with
    // the play mark drawn over it in the accent colour, and "stop-chronometer" uses the stop mark
    // in the danger colour.
    imcIconFormButtons = MakeCollection(
        this, "imcIconFormButtons",
        {{"add", {"plus"}},
         {"delete", {"trash"}},
         {"save", {"disk"}},
         {"cancel", {"cross"}},
         {"next", {"right"}},
         {"prior", {"left"}},
         {"print", {"printer"}},
         {"import", {"import"}},
         {"export", {"export"}},
         {"start-chronometer", {"watch", "play"}},
         {"stop-chronometer", {"watch", "stop"}},
         {"copy", {"copy"}},
         {"change-date", {"calendar", "cells", "badgeopen"}},
         {"repeat", {"repeat"}},
         {"skip", {"skip"}},
         {"password", {"key"}},
         {"entry", {"ledger"}}},
        kButtons);
    // The light and dark detail sets differ only in colour set.
    imcIconDetailToolbarLight = MakeCollection(this, "imcIconDetailToolbarLight", DetailImages(), kLight);
    imcIconDetailToolbarDark = MakeCollection(this, "imcIconDetailToolbarDark", DetailImages(), kDark);
    imcWizardSplash = MakeCollection(this, "imcWizardSplash", {{"Wizard", {"wand"}}}, kButtons);
    imcWizardStep = MakeCollection(this, "imcWizardStep",
                                   {{"WizardStepUnchecked", {"circle"}}, {"WizardStepChecked", {"checkedcircle"}}},
                                   kButtons);
    imcConnectionSplash = MakeCollection(this, "imcConnectionSplash", {{"Connection", {"cloudlock"}}}, kButtons);
    // Most add-/open- pairs share a base glyph and differ only in the badge drawn last: badgeadd
    // for add, badgeopen for open. The exception is "add-payment-reminder", which uses badgealert.
    imcIconMainButtons = MakeCollection(
        this, "imcIconMainButtons",
        {{"add-folder", {"folder", "badgeadd"}},
         {"opened-folder", {"folderopen"}},
         {"add-activity", {"clock", "badgeadd"}},
         {"open-activity", {"clock", "badgeopen"}},
         {"add-absence", {"sun", "badgeadd"}},
         {"open-absence", {"sun", "badgeopen"}},
         {"add-invoice", {"invoice", "badgeadd"}},
         {"open-invoice", {"invoice", "badgeopen"}},
         {"add-charges-invoice", {"receipt", "badgeadd"}},
         {"open-charges-invoice", {"receipt", "badgeopen"}},
         {"add-mandate", {"briefcase", "badgeadd"}},
         {"open-mandate", {"briefcase", "badgeopen"}},
         {"add-deadline", {"hourglass", "badgeadd"}},
         {"open-deadline", {"hourglass", "badgeopen"}},
         {"add-account", {"book", "badgeadd"}},
         {"open-account", {"book", "badgeopen"}},
         {"add-entry", {"ledger", "badgeadd"}},
         {"open-entry", {"ledger", "badgeopen"}},
         {"add-payment-reminder", {"envelope", "badgealert"}},
         {"open-payment-reminder", {"envelope", "badgeopen"}},
         {"add-address", {"card", "badgeadd"}},
         {"open-address", {"card", "badgeopen"}},
         {"activity-day", {"calendar", "day"}},
         {"activity-week", {"calendar", "week"}},
         {"your-deadlines", {"bell"}},
         {"password", {"key"}},
         {"history", {"history"}},
         {"print", {"printer"}},
         {"settings", {"gear"}},
         {"help", {"help"}}},
        kButtons);
}

// Removes every connection from each registered list to this container, including the destroyed
// connection made at registration. A list that appears in both registries is simply disconnected
// twice, and the second call finds nothing.
TResourceContainer::~TResourceContainer()
{
    // The registered lists are not ours.
    for (TZMPVirtualImageList* l : FToolbarVILList + FDetailToolbarVILList)
        disconnect(l, nullptr, this, nullptr);
}

// Receives the destroyed signal. At that point only the QObject part of the list is left, so the
// pointer is cast solely for comparison and is never dereferenced. It is removed from both
// registries because one list may sit in both.
void TResourceContainer::Forget(QObject* list)
{
    FToolbarVILList.removeAll(static_cast<TZMPVirtualImageList*>(list));
    FDetailToolbarVILList.removeAll(static_cast<TZMPVirtualImageList*>(list));
}

// A null or already registered list is ignored. A new list gets the form button collection at
// once, so it shows icons before any style change. UniqueConnection keeps a single destroyed
// connection when the same list is also registered for the detail set.
void TResourceContainer::RegisterToolbarVirtualImageList(TZMPVirtualImageList* imageList)
{
    if (!imageList || FToolbarVILList.contains(imageList))
        return;
    imageList->SetImageCollection(imcIconFormButtons);
    FToolbarVILList << imageList;
    // A list freed without unregistering must not be touched by a later style change.
    connect(imageList, &QObject::destroyed, this, &TResourceContainer::Forget, Qt::UniqueConnection);
}

void TResourceContainer::RegisterDetailToolbarVirtualImageList(TZMPVirtualImageList* imageList)
{
    if (!imageList || FDetailToolbarVILList.contains(imageList))
        return;
    // The set is chosen from the theme that is active at registration. Later theme switches reach
    // this list only through StyleChanged.
    imageList->SetImageCollection(TZMPStyleManager::DarkMode() ? imcIconDetailToolbarDark : imcIconDetailToolbarLight);
    FDetailToolbarVILList << imageList;
    connect(imageList, &QObject::destroyed, this, &TResourceContainer::Forget, Qt::UniqueConnection);
}

// The destroyed connection is shared by both registries. It is dropped only when the list is no
// longer in the detail registry; otherwise Forget must still clean that registry up. A null
// argument removes nothing and skips the disconnect.
void TResourceContainer::UnregisterToolbarVirtualImageList(TZMPVirtualImageList* imageList)
{
    FToolbarVILList.removeAll(imageList);
    if (imageList && !FDetailToolbarVILList.contains(imageList))
        disconnect(imageList, nullptr, this, nullptr);
}

// Mirrors UnregisterToolbarVirtualImageList: the shared destroyed connection stays while the list
// is still in the toolbar registry.
void TResourceContainer::UnregisterDetailToolbarVirtualImageList(TZMPVirtualImageList* imageList)
{
    FDetailToolbarVILList.removeAll(imageList);
    if (imageList && !FToolbarVILList.contains(imageList))
        disconnect(imageList, nullptr, this, nullptr);
}

// Reads DarkMode, so it must run after the theme has switched for the detail lists to get the
// right set. The form button collection does not depend on the theme, and reassigning it lets
// every toolbar list refresh as well.
void TResourceContainer::StyleChanged()
{
    for (TZMPVirtualImageList* l : FToolbarVILList)
        l->SetImageCollection(imcIconFormButtons);
    // The set is decided once, and every registered detail list then receives that same
    // collection.
    TImageCollection* detail = TZMPStyleManager::DarkMode() ? imcIconDetailToolbarDark : imcIconDetailToolbarLight;
    for (TZMPVirtualImageList* l : FDetailToolbarVILList)
        l->SetImageCollection(detail);
}

// Creates the container lazily. The post routine is registered only when a container is made, so a
// call after FreeResourceContainer creates a new container and registers the routine again.
TResourceContainer* ResourceContainer()
{
    auto& p = Instance();
    if (!p) {
        p = std::make_unique<TResourceContainer>();
        qAddPostRoutine(FreeResourceContainer);
    }
    return p.get();
}

// Deletes the container together with its child collections. When no container exists, reset does
// nothing.
void FreeResourceContainer()
{
    Instance().reset();
}
