/*
 * Stores, reads and removes one user name and password per target in the session's Secret Service
 * through libsecret. Each public function clears the kept error, opens the service, works on items
 * matched by their "target" and "user" attributes, and releases the service. Failures are logged
 * and kept in a file-level string that LastCredentialError returns. WriteCredential stores the new
 * user's item first and only then clears the target's items for other users. ReadCredential
 * returns the first item the search yields.
 */
#include "platform/os/CredentialStore.h"

#include <QDebug>
#include <QSet>

// glib names a struct member "signals", which Qt defines as a keyword macro.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace {

// The text of the latest failure; each public function clears it first.
QString FLastError;

const SecretSchema* CredentialSchema()
{
    // Being static keeps the pointer handed to libsecret valid; the entry with a null name ends
    // the attribute list.
    static const SecretSchema schema = {
        "com.zumpel.GenericCredential",
        SECRET_SCHEMA_NONE,
        {
            {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

QString ErrorText(GError* error)
{
    // A null error or message gives empty text, so the message then ends after the colon.
    return error && error->message ? QString::fromUtf8(error->message) : QString();
}

void Fail(const QString& text)
{
    // Replaces the kept text rather than appending to it.
    FLastError = text;
    qWarning().noquote() << text;
}

// The Secret Service of the session, or null (with the reason kept) when none answers.
SecretService* OpenService()
{
    GError* error = nullptr;
    // The caller owns the returned reference and releases it with g_object_unref.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) {
        Fail(QStringLiteral("Aucun trousseau de clés (Secret Service) n'est disponible : %1").arg(ErrorText(error)));
        g_clear_error(&error);
    }
    return service;
}

// Frees the list and drops each item's reference at scope exit, early returns included.
struct ItemList {
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

// The items of Target (with their secrets when LoadSecrets); false when the search failed.
bool Search(SecretService* service, const QString& target, bool loadSecrets, ItemList& out)
{
    // The hash table borrows t's bytes without copying, so t must outlive the search.
    const QByteArray t = target.toUtf8();
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("target"), const_cast<char*>(t.constData()));
    GError* error = nullptr;
    const auto flags = SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK
                                         | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
    out.items = secret_service_search_sync(service, CredentialSchema(), attributes, flags, nullptr, &error);
    g_hash_table_unref(attributes);
    // Failure is judged by error and not by a null list, because a search with no match also
    // yields a null list.
    if (error) {
        Fail(QStringLiteral("Secret Service search failed: %1").arg(ErrorText(error)));
        g_clear_error(&error);
        return false;
    }
    return true;
}

QString UserOf(SecretItem* item)
{
    // The attribute table is a new reference, released once the user name is copied into a
    // QString.
    GHashTable* attributes = secret_item_get_attributes(item);
    const auto* user = static_cast<const char*>(g_hash_table_lookup(attributes, "user"));
    QString result = user ? QString::fromUtf8(user) : QString();
    g_hash_table_unref(attributes);
    return result;
}

} // namespace

bool WriteCredential(const QString& target, const QString& userName, const QString& password)
{
    FLastError.clear();
    SecretService* service = OpenService();
    if (!service) {
        // Joins the save message to the reason OpenService kept.
        Fail(QStringLiteral("Le mot de passe n'a pas été enregistré : aucun trousseau de clés (Secret Service) "
                            "n'est disponible. ")
             + FLastError);
        return false;
    }
    // The users already stored for the target: removed once the new one is written,
    // so that a failed write leaves the old credential in place.
    QSet<QString> oldUsers;
    {
        ItemList found;
        // If the search fails, no old user is known, so the new item is still stored and nothing
        // is cleared.
        if (Search(service, target, false, found))
            for (GList* l = found.items; l; l = l->next)
                oldUsers.insert(UserOf(SECRET_ITEM(l->data)));
    }
    const QByteArray t = target.toUtf8();
    const QByteArray u = userName.toUtf8();
    const QByteArray p = password.toUtf8();
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("target"), const_cast<char*>(t.constData()));
    g_hash_table_insert(attributes, const_cast<char*>("user"), const_cast<char*>(u.constData()));
    SecretValue* value = secret_value_new(p.constData(), p.size(), "text/plain");
    GError* error = nullptr;
    // The label is the target, and an item with the same target and user is updated instead of
    // duplicated.
    const gboolean ok = secret_service_store_sync(service, CredentialSchema(), attributes, SECRET_COLLECTION_DEFAULT,
                                                  t.constData(), value, nullptr, &error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    if (!ok) {
        Fail(QStringLiteral("Le mot de passe n'a pas été enregistré dans le trousseau de clés : %1").arg(ErrorText(error)));
        g_clear_error(&error);
        // A failed store leaves the old items untouched.
        g_object_unref(service);
        return false;
    }
    // For example, old users {a, b} with new user b clear only a's item.
    oldUsers.remove(userName);
    for (const QString& old : std::as_const(oldUsers)) {
        const QByteArray o = old.toUtf8();
        GHashTable* oldAttributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(oldAttributes, const_cast<char*>("target"), const_cast<char*>(t.constData()));
        g_hash_table_insert(oldAttributes, const_cast<char*>("user"), const_cast<char*>(o.constData()));
        secret_service_clear_sync(service, CredentialSchema(), oldAttributes, nullptr, &error);
        g_hash_table_unref(oldAttributes);
        // A failed clear is logged and kept, yet the function still returns true because the new
        // credential was saved.
        if (error) {
            Fail(QStringLiteral("Secret Service: the previous credential could not be removed: %1").arg(ErrorText(error)));
            g_clear_error(&error);
        }
    }
    g_object_unref(service);
    return true;
}

bool ReadCredential(const QString& target, QString& userName, QString& password)
{
    FLastError.clear();
    SecretService* service = OpenService();
    if (!service)
        return false;
    bool result = false;
    {
        ItemList found;
        // A search that finds nothing leaves result false without setting an error.
        if (Search(service, target, true, found) && found.items) {
            SecretItem* item = SECRET_ITEM(found.items->data);
            // Null means the secret was not loaded, so nothing is returned.
            SecretValue* value = secret_item_get_secret(item);
            if (value) {
                gsize length = 0;
                const gchar* data = secret_value_get(value, &length);
                // length bounds the copy, so the secret need not end in a null byte.
                password = QString::fromUtf8(data, qsizetype(length));
                userName = UserOf(item);
                secret_value_unref(value);
                result = true;
            } else {
                Fail(QStringLiteral("Secret Service: the stored credential could not be unlocked"));
            }
        }
    }
    g_object_unref(service);
    return result;
}

bool DeleteCredential(const QString& target)
{
    FLastError.clear();
    SecretService* service = OpenService();
    if (!service)
        return false;
    const QByteArray t = target.toUtf8();
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("target"), const_cast<char*>(t.constData()));
    GError* error = nullptr;
    // Clears every item of the target whatever its user; removed is false when nothing matched as
    // well as on error.
    const gboolean removed = secret_service_clear_sync(service, CredentialSchema(), attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) {
        Fail(QStringLiteral("Secret Service: the credential could not be removed: %1").arg(ErrorText(error)));
        g_clear_error(&error);
    }
    g_object_unref(service);
    return removed;
}

QString LastCredentialError()
{
    // Empty when the latest call kept no failure, as after a read that found no item.
    return FLastError;
}
