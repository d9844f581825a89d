/*
 * Locks and unlocks the session keyring's default collection by calling the Secret Service
 * directly over the session D-Bus with GDBus. Each public function gets the bus, resolves the
 * alias "default" to a collection path, makes its call and releases the bus. Every D-Bus error
 * becomes a non-fatal gtest failure and a false result. LockedKeyring ties the lock to a scope: it
 * locks on construction and unlocks at Unlock or at destruction, whichever comes first, and only
 * if the lock succeeded.
 */
#include "KeyringLock.h"

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <cstring>
#include <string>

namespace tw::test {

namespace {

const char kService[] = "org.freedesktop.secrets";
const char kServicePath[] = "/org/freedesktop/secrets";
// The password with-keyring.sh gives the keyring.
const char kPassword[] = "ci-keyring";

// Returns null on failure. Otherwise the caller owns the returned reference and must release it
// with g_object_unref.
GDBusConnection* Bus()
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (error) {
        ADD_FAILURE() << "no session bus: " << error->message;
        g_error_free(error);
    }
    return bus;
}

// Calls a method of the service; the reply, or null (a failure added).
GVariant* Call(GDBusConnection* bus, const char* path, const char* interface, const char* method,
               GVariant* arguments)
{
    GError* error = nullptr;
    // Each call waits at most 5000 ms. The caller owns the reply it gets back.
    GVariant* reply = g_dbus_connection_call_sync(bus, kService, path, interface, method,
                                                  arguments, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  5000, nullptr, &error);
    if (error) {
        ADD_FAILURE() << method << ": " << error->message;
        g_error_free(error);
    }
    return reply;
}

std::string DefaultCollection(GDBusConnection* bus)
{
    GVariant* reply = Call(bus, kServicePath, "org.freedesktop.Secret.Service", "ReadAlias",
                           g_variant_new("(s)", "default"));
    if (!reply)
        return std::string();
    const gchar* path = nullptr;
    // &o borrows the path from reply, so the path is copied into result before reply is released.
    g_variant_get(reply, "(&o)", &path);
    std::string result = path;
    g_variant_unref(reply);
    return result;
}

} // namespace

bool LockKeyring()
{
    GDBusConnection* bus = Bus();
    if (!bus)
        return false;
    const std::string collection = DefaultCollection(bus);
    GVariantBuilder paths;
    // Lock takes an array of object paths; here the array holds only the default collection.
    g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
    g_variant_builder_add(&paths, "o", collection.c_str());
    GVariant* reply = Call(bus, kServicePath, "org.freedesktop.Secret.Service", "Lock",
                           g_variant_new("(ao)", &paths));
    // Any reply counts as success; its contents are not inspected.
    const bool locked = reply != nullptr;
    if (reply)
        g_variant_unref(reply);
    g_object_unref(bus);
    return locked;
}

bool UnlockKeyring()
{
    GDBusConnection* bus = Bus();
    if (!bus)
        return false;
    const std::string collection = DefaultCollection(bus);
    // The password goes through a session of this connection, in the
    // plain form the service accepts from the program that opened it.
    GVariant* opened = Call(bus, kServicePath, "org.freedesktop.Secret.Service", "OpenSession",
                            g_variant_new("(sv)", "plain", g_variant_new_string("")));
    bool unlocked = false;
    if (opened) {
        GVariant* output = nullptr;
        const gchar* session = nullptr;
        // session is borrowed from opened, so opened must stay alive until the Close call below
        // has used that path.
        g_variant_get(opened, "(v&o)", &output, &session);
        // The Secret struct holds the session, empty parameters (plain needs none), the password
        // bytes without a terminator, and the content type.
        GVariant* secret = g_variant_new(
            "(o@ay@ays)", session,
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, kPassword, std::strlen(kPassword), 1),
            "text/plain");
        // UnlockWithMasterPassword is gnome-keyring's own extension. It takes the collection and
        // the secret and unlocks without showing a prompt.
        GVariant* reply =
            Call(bus, kServicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                 "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", collection.c_str(), secret));
        unlocked = reply != nullptr;
        if (reply)
            g_variant_unref(reply);
        // The session is closed whether or not the unlock succeeded.
        if (GVariant* closed = Call(bus, session, "org.freedesktop.Secret.Session", "Close", nullptr))
            g_variant_unref(closed);
        g_variant_unref(output);
        g_variant_unref(opened);
    }
    g_object_unref(bus);
    return unlocked;
}

// locked records whether the lock worked, so Unlock only tries to unlock a keyring that this
// object locked.
LockedKeyring::LockedKeyring() : locked(LockKeyring())
{
    EXPECT_TRUE(locked) << "the keyring could not be locked";
}

LockedKeyring::~LockedKeyring() { Unlock(); }

void LockedKeyring::Unlock()
{
    if (locked)
        EXPECT_TRUE(UnlockKeyring()) << "the keyring could not be unlocked";
    // Clearing the flag keeps the destructor from unlocking a second time after an explicit
    // Unlock.
    locked = false;
}

} // namespace tw::test
