/*
 * Keeps one key as base64 text in the desktop's secret service. Reading and storing take the same
 * path: ask the session bus whether the service is running, make one blocking libsecret call under
 * a Deadline, then drop the connection. Errors from the bus or libsecret are traced and turned
 * into the return value.
 */
#include "SecretServiceKey.h"

// libsecret's headers use "signals" as a name.
#undef signals
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "settings/Settings.h"

namespace {

// Counts per Deadline, not per request: a lookup can spend about 5 seconds in ServiceRunning and 5
// more on its own call.
constexpr int kAnswerMs = 5000;
constexpr char kPurpose[] = "saved-sign-in";

const SecretSchema* Schema() {
    static const SecretSchema schema = [] {
        SecretSchema out{};
        // The service finds the item by this name and the purpose attribute, so changing either
        // leaves a stored key unfound.
        out.name = "com.tamsorin.CloudPlayer.ProtectKey";
        out.flags = SECRET_SCHEMA_NONE;
        out.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return out;
    }();
    return &schema;
}

// Cancels a blocking libsecret call that takes longer than kAnswerMs.
class Deadline {
public:
    Deadline() : cancellable_(g_cancellable_new()), watcher_([this] { watch(); }) {}
    ~Deadline() {
        {
            // Setting done_ under the lock keeps it from falling between the watcher's test and
            // its sleep, where the wake-up would be lost and the destructor would wait out the
            // time.
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        // The watcher may still be cancelling, so it has to end before the object is released.
        watcher_.join();
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return cancellable_; }

private:
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!wake_.wait_for(lock, std::chrono::milliseconds(kAnswerMs), [this] { return done_; }))
            g_cancellable_cancel(cancellable_);
    }

    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    // Declared last: the thread starts in the constructor and uses the mutex, the condition and
    // done_, which must exist by then.
    std::thread watcher_;
};

// Whether a secret service owns its name on the session bus right now.
bool ServiceRunning() {
    // Without an address GIO would try to launch a bus of its own.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    Deadline deadline;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), &error);
    if (!bus) {
        Trace("SecretService", __LINE__, "no session bus: %s\n", error ? error->message : "");
        g_clear_error(&error);
        return false;
    }
    // The shared connection would otherwise end the program when the bus goes away.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    // Asking the bus about the name does not start the service, as a call to the service itself
    // could.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, kAnswerMs, deadline.cancellable(), &error);
    g_object_unref(bus);
    if (!reply) {
        Trace("SecretService", __LINE__, "the session bus does not answer: %s\n",
              error ? error->message : "");
        g_clear_error(&error);
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

}  // namespace

ServiceKey LookupServiceKey(QByteArray& key) {
    key.clear();
    if (!ServiceRunning())
        return ServiceKey::NoService;
    Deadline deadline;
    GError* error = nullptr;
    gchar* text = secret_password_lookup_sync(Schema(), deadline.cancellable(), &error, "purpose",
                                              kPurpose, nullptr);
    // An error is not Missing: the service may hold a key that it could not hand over.
    if (error) {
        Trace("SecretService", __LINE__, "lookup failed: %s\n", error->message);
        g_clear_error(&error);
        secret_service_disconnect();
        return ServiceKey::NoService;
    }
    // Not kept connected: the service may restart, or the session bus change, between two uses.
    secret_service_disconnect();
    if (!text)
        return ServiceKey::Missing;
    key = QByteArray::fromBase64(QByteArray(text));
    secret_password_free(text);
    return ServiceKey::Found;
}

bool StoreServiceKey(const QByteArray& key) {
    if (!ServiceRunning())
        return false;
    Deadline deadline;
    GError* error = nullptr;
    // The password is a C string, which a zero byte in a raw key would cut short.
    const QByteArray text = key.toBase64();
    const gboolean stored = secret_password_store_sync(
        Schema(), SECRET_COLLECTION_DEFAULT, "Tamsorin Cloud Player saved sign-in key",
        text.constData(), deadline.cancellable(), &error, "purpose", kPurpose, nullptr);
    secret_service_disconnect();
    if (!stored) {
        Trace("SecretService", __LINE__, "store failed: %s\n", error ? error->message : "");
        g_clear_error(&error);
        return false;
    }
    return true;
}
