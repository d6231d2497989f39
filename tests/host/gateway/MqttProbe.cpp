/*
 * Runs a libmosquitto client whose network loop has a thread of its own, while the caller's thread
 * publishes and waits. The loop's callbacks append to the message list or set the subscribed flag
 * under one mutex, then wake whoever waits on the condition variable. The list is not cleared by a
 * reconnect, so an index from count() stays valid and tells later messages from earlier ones.
 */
#include "MqttProbe.h"

#include <QJsonDocument>

#include <chrono>

#include <mosquitto.h>

namespace {
qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<int> g_users{0};
} // namespace

QJsonObject MqttProbe::Message::json() const
{
    return QJsonDocument::fromJson(payload).object();
}

MqttProbe::MqttProbe()
{
    // The library is set up for the first probe alive and cleaned up after the last, so probes can
    // overlap.
    if (g_users++ == 0)
        mosquitto_lib_init();
    makeClient(nullptr, true);
}

void MqttProbe::makeClient(const char *client_id, bool clean)
{
    mosq_ = mosquitto_new(client_id, clean, this);
    // Published from the caller's thread while ours runs the loop.
    mosquitto_threaded_set(mosq_, true);
    // Small messages go out at once, not after the peer's delayed acknowledgement.
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_message_callback_set(mosq_, onMessage);
    mosquitto_subscribe_callback_set(mosq_, onSubscribe);
}

MqttProbe::~MqttProbe()
{
    disconnect();
    mosquitto_destroy(mosq_);
    if (--g_users == 0)
        mosquitto_lib_cleanup();
}

void MqttProbe::setSession(const QString &client_id)
{
    disconnect();
    mosquitto_destroy(mosq_);
    // The session kind is given when the client is made, so the client is replaced. A login set
    // before goes with the old one: call setLogin() after this.
    makeClient(client_id.toUtf8().constData(), false);
}

void MqttProbe::setLogin(const QString &user, const QString &password)
{
    mosquitto_username_pw_set(mosq_, user.toUtf8().constData(), password.toUtf8().constData());
}

bool MqttProbe::connect(quint16 port, const QString &filter, int timeout_ms)
{
    disconnect();
    if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS)
        return false;
    running_ = true;
    loop_ = std::thread([this] {
        // Waits at most 20 ms for traffic, so disconnect() soon gets the thread back.
        while (running_)
            mosquitto_loop(mosq_, 20, 1);
    });
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Cleared before the request goes out: a confirmation from an earlier connect must not
        // count, and the new one must not be wiped.
        subscribed_ = false;
    }
    if (mosquitto_subscribe(mosq_, nullptr, filter.toUtf8().constData(), 1) != MOSQ_ERR_SUCCESS)
        return false;
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return subscribed_; });
}

void MqttProbe::disconnect()
{
    if (!running_)
        return;
    mosquitto_disconnect(mosq_);
    running_ = false;
    // Joined before the client can be destroyed or connected again, since the loop uses mosq_.
    loop_.join();
}

bool MqttProbe::publish(const QString &topic, const QByteArray &payload, bool retain)
{
    // Success means that the library took the message, at QoS 1, not that the broker has confirmed
    // it.
    return mosquitto_publish(mosq_, nullptr, topic.toUtf8().constData(), int(payload.size()), payload.constData(), 1,
                             retain)
           == MOSQ_ERR_SUCCESS;
}

bool MqttProbe::waitFor(const Match &match, Message *found, int timeout_ms, int from)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock<std::mutex> lock(mutex_);
    for (int next = from;;) {
        for (; next < messages_.size(); ++next) {
            // Called with the mutex held, so match must not call messages() or count(): the mutex
            // is not recursive. next keeps its place over a wait, so a message is not tested
            // twice.
            if (match(messages_.at(next))) {
                if (found)
                    *found = messages_.at(next);
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        arrived_.wait_until(lock, deadline);
    }
}

bool MqttProbe::waitFor(const QString &topic, Message *found, int timeout_ms, const QByteArray &payload_has, int from)
{
    return waitFor([&](const Message &message) {
        return message.topic == topic && (payload_has.isEmpty() || message.payload.contains(payload_has));
    }, found, timeout_ms, from);
}

QList<MqttProbe::Message> MqttProbe::messages() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

int MqttProbe::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
}

void MqttProbe::onMessage(mosquitto *, void *object, const mosquitto_message *message)
{
    auto *probe = static_cast<MqttProbe *>(object);
    Message copy;
    // Stamped before the lock, so that waiting for the mutex does not add to it.
    copy.arrival_ns = steadyNs();
    copy.topic = QString::fromUtf8(message->topic);
    copy.payload = QByteArray(static_cast<const char *>(message->payload), message->payloadlen);
    copy.retained = message->retain;
    std::lock_guard<std::mutex> lock(probe->mutex_);
    probe->messages_.append(copy);
    probe->arrived_.notify_all();
}

void MqttProbe::onSubscribe(mosquitto *, void *object, int, int, const int *)
{
    auto *probe = static_cast<MqttProbe *>(object);
    std::lock_guard<std::mutex> lock(probe->mutex_);
    probe->subscribed_ = true;
    probe->arrived_.notify_all();
}
