/*
 * Keeps, for each window class name, a factory and an optional new-record step in a sorted map,
 * held by one function-local static registry. CreateForm and NewRecord look the name up. The free
 * functions test a window's class with QObject::inherits and ask it through IFormCloseQuery
 * whether it may close.
 */
#include "app/FormRegistry.h"

void TFormRegistry::RegisterFormClass(const QString& className, TFormFactory factory, TFormNewRecord newRecord)
{
    FEntries[className] = TEntry{std::move(factory), std::move(newRecord)};
}

void TFormRegistry::UnregisterFormClass(const QString& className)
{
    FEntries.erase(className);
}

bool TFormRegistry::IsRegistered(const QString& className) const
{
    auto it = FEntries.find(className);
    // An entry with an empty factory counts as not registered, here and in CreateForm.
    return it != FEntries.end() && it->second.Factory;
}

QStringList TFormRegistry::ClassNames() const
{
    QStringList names;
    // Names come out in the map's sorted order.
    for (const auto& [name, entry] : FEntries)
        names << name;
    return names;
}

QWidget* TFormRegistry::CreateForm(const QString& className, QWidget* owner) const
{
    auto it = FEntries.find(className);
    if (it == FEntries.end() || !it->second.Factory)
        throw EFormClassNotRegistered(QStringLiteral("La fenêtre \"%1\" n'est pas disponible dans cette version de Kavoro.")
                                          .arg(className));
    return it->second.Factory(owner);
}

bool TFormRegistry::NewRecord(const QString& className, QWidget* form) const
{
    auto it = FEntries.find(className);
    if (it == FEntries.end() || !it->second.NewRecord)
        return false;
    it->second.NewRecord(form);
    return true;
}

TFormRegistry& FormRegistry()
{
    static TFormRegistry registry;
    return registry;
}

bool FormIsA(const QWidget* form, const QString& className)
{
    // A null window is of no class; the name is passed in Latin-1, like meta-object class names.
    return form && form->inherits(className.toLatin1().constData());
}

bool FormCloseQuery(QWidget* form)
{
    // A null window, or one without IFormCloseQuery, may close.
    if (auto* query = dynamic_cast<IFormCloseQuery*>(form))
        return query->CloseQuery();
    return true;
}
