#include "MqttClient.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include "ConnectAttempt.h"
#include "MqttReasons.h"
#include "StoreQueue.h"

namespace {
constexpr int kMiscIntervalMs = 250;
constexpr int kAttemptLookMs = 100;   // a look at a running attempt, should its wake-up be missed
constexpr int kQos = 1;
// Attempts given up that may still wait for a name lookup, at most.
constexpr int kMaxHangingAttempts = 4;
// How often a busy loop takes the broker's acknowledgements in, at most.
constexpr qint64 kServiceNs = 1000000;

// Holds the socket's segments back while a burst of publications is written
// and lets them go together (each publication is a write of its own).
void cork(int socket, bool on)
{
#ifdef TCP_CORK
    const int value = on ? 1 : 0;
    if (socket >= 0)
        ::setsockopt(socket, IPPROTO_TCP, TCP_CORK, &value, sizeof value);
#else
    Q_UNUSED(socket);
    Q_UNUSED(on);
#endif
}

int g_library_users = 0;

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// Notifiers may be in the middle of their own signal: they go when it is over.
void drop(QSocketNotifier *&notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    notifier->deleteLater();
    notifier = nullptr;
}

const char *orNull(const QByteArray &text)
{
    return text.isEmpty() ? nullptr : text.constData();
}

MqttClient *self(void *object)
{
    return static_cast<MqttClient *>(object);
}

// Everything a fresh library client needs before it connects.
struct Will
{
    QString topic;
    QByteArray payload;
    int qos = 1;
    bool retain = true;
};

int configure(mosquitto *mosq, const BrokerConfig &broker, const Will &will, bool mqtt5)
{
    int rc = mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, mqtt5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
    // The library queues nothing beyond what the gateway hands it.
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_int_option(mosq, MOSQ_OPT_SEND_MAXIMUM, MqttClient::kWindow);
    if (rc == MOSQ_ERR_SUCCESS && mqtt5)
        rc = mosquitto_int_option(mosq, MOSQ_OPT_RECEIVE_MAXIMUM, MqttClient::kReceiveMaximum);
    if (rc == MOSQ_ERR_SUCCESS) {
        const QByteArray topic = utf8(will.topic);
        rc = mosquitto_will_set(mosq, topic.constData(), int(will.payload.size()), will.payload.constData(), will.qos,
                                will.retain);
    }
    if (rc == MOSQ_ERR_SUCCESS && !broker.username.isEmpty())
        rc = mosquitto_username_pw_set(mosq, utf8(broker.username).constData(),
                                       broker.password.isEmpty() ? nullptr : utf8(broker.password).constData());
    const TlsConfig &tls = broker.tls;
    if (rc == MOSQ_ERR_SUCCESS && tls.enabled) {
        if (tls.ca_file.isEmpty() && tls.ca_path.isEmpty())
            rc = mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        else
            rc = mosquitto_tls_set(mosq, orNull(utf8(tls.ca_file)), orNull(utf8(tls.ca_path)),
                                   orNull(utf8(tls.cert_file)), orNull(utf8(tls.key_file)), nullptr);
    }
    return rc;
}
} // namespace

MqttClient::MqttClient(const BrokerConfig &broker, const QString &will_topic, const QByteArray &will_payload,
                       QObject *parent)
    : QObject(parent), broker_(broker), will_topic_(will_topic), will_payload_(will_payload)
{
    if (g_library_users++ == 0)
        mosquitto_lib_init();
    retry_timer_.setSingleShot(true);
    connect_timer_.setSingleShot(true);
    close_timer_.setSingleShot(true);
    misc_timer_.setInterval(kMiscIntervalMs);
    attempt_timer_.setInterval(kAttemptLookMs);
    connect(&attempt_timer_, &QTimer::timeout, this, &MqttClient::attemptDone);
    connect(&retry_timer_, &QTimer::timeout, this, &MqttClient::attempt);
    connect(&connect_timer_, &QTimer::timeout, this, [this] {
        lost(mosq_ ? QStringLiteral("no answer from the broker within %1 s").arg(kConnectBudgetMs / 1000)
                   : QStringLiteral("no connection to %1 within %2 s (name lookup or connect too slow)")
                         .arg(broker_.host).arg(kConnectBudgetMs / 1000));
    });
    connect(&misc_timer_, &QTimer::timeout, this, &MqttClient::pump);
    connect(&close_timer_, &QTimer::timeout, this, &MqttClient::finishClose);
}

MqttClient::~MqttClient()
{
    if (attempt_)
        attempt_->abandon();
    delete attempt_notifier_;
    delete reader_;
    delete writer_;
    if (mosq_) {
        // The disconnect callback must not reach a half-destroyed client.
        mosquitto_disconnect_v5_callback_set(mosq_, nullptr);
        mosquitto_destroy(mosq_);
    }
    destroyRetired();
    // A thread still waiting for a name lookup may use the library yet.
    if (--g_library_users == 0 && ConnectAttempt::stillRunning() == 0)
        mosquitto_lib_cleanup();
}

bool MqttClient::start(QString *error)
{
    // The settings checked once, here, so that a mistake ends the gateway
    // at once instead of failing every attempt.
    mosquitto *probe = mosquitto_new(utf8(broker_.client_id).constData(), true, nullptr);
    if (!probe) {
        *error = QStringLiteral("cannot make an MQTT client (out of memory)");
        return false;
    }
    const int rc = configure(probe, broker_, Will{will_topic_, will_payload_, will_qos_, will_retain_}, true);
    mosquitto_destroy(probe);
    if (rc != MOSQ_ERR_SUCCESS) {
        *error = QStringLiteral("the MQTT library refuses the broker settings: %1")
                     .arg(QString::fromUtf8(mosquitto_strerror(rc)));
        return false;
    }
    attempt();
    return true;
}

void MqttClient::addSubscription(const QString &filter)
{
    subscriptions_ << filter;
    if (state_ == Connected)
        mosquitto_subscribe_v5(mosq_, nullptr, utf8(filter).constData(), kQos,
                               mqtt5_ ? MQTT_SUB_OPT_RETAIN_AS_PUBLISHED : 0, nullptr);
}

void MqttClient::setWill(const QString &topic, const QByteArray &payload, int qos, bool retain)
{
    will_topic_ = topic;
    will_payload_ = payload;
    will_qos_ = qos;
    will_retain_ = retain;
}

void MqttClient::attempt()
{
    if (state_ == Closing || state_ == Closed)
        return;
    state_ = Connecting;
    connect_timer_.start(kConnectBudgetMs);
    if (ConnectAttempt::stillRunning() >= kMaxHangingAttempts) {
        lost(QStringLiteral("earlier lookups of %1 still hang").arg(broker_.host));
        return;
    }
    const BrokerConfig broker = broker_;
    const Will will{will_topic_, will_payload_, will_qos_, will_retain_};
    const bool mqtt5 = mqtt5_;
    ConnectAttempt::Work work = [broker, will, mqtt5, this](mosquitto **client, int *error_number) {
        // Only the client's user data points here; it is used in this
        // object's thread once the client is handed over.
        mosquitto *mosq = mosquitto_new(utf8(broker.client_id).constData(), true, this);
        if (!mosq)
            return int(MOSQ_ERR_NOMEM);
        *client = mosq;
        mosquitto_connect_v5_callback_set(mosq, onConnect);
        mosquitto_disconnect_v5_callback_set(mosq, onDisconnect);
        mosquitto_publish_v5_callback_set(mosq, onPublish);
        mosquitto_message_v5_callback_set(mosq, onMessage);
        int rc = configure(mosq, broker, will, mqtt5);
        if (rc != MOSQ_ERR_SUCCESS)
            return rc;
        mosquitto_property *properties = nullptr;
        if (mqtt5)
            mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE, uint32_t(kMaxPacketBytes));
        errno = 0;
        rc = mosquitto_connect_bind_v5(mosq, utf8(broker.host).constData(), broker.port, broker.keepalive_s,
                                       nullptr, properties);
        *error_number = errno;
        mosquitto_property_free_all(&properties);
        return rc;
    };
    attempt_ = ConnectAttempt::launch(std::move(work));
    attempt_timer_.start();
    if (attempt_->wakeFd() >= 0) {
        attempt_notifier_ = new QSocketNotifier(attempt_->wakeFd(), QSocketNotifier::Read, this);
        connect(attempt_notifier_, &QSocketNotifier::activated, this, &MqttClient::attemptDone);
    }
}

void MqttClient::attemptDone()
{
    if (!attempt_ || state_ != Connecting || !attempt_->isOver())
        return;
    attempt_timer_.stop();
    drop(attempt_notifier_);
    const ConnectAttempt::Outcome outcome = attempt_->take();
    attempt_.reset();
    mosq_ = outcome.client;
    if (outcome.rc != MOSQ_ERR_SUCCESS) {
        lost(MqttReasons::libraryError(outcome.rc, outcome.error_number, broker_.keepalive_s));
        return;
    }
    // Connected in blocking mode on the attempt's thread; from here on the
    // event loop waits for the socket, so it must never block.
    const int socket = mosquitto_socket(mosq_);
    if (socket >= 0)
        ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
    misc_timer_.start();
    watchSocket();
    pump();
}

void MqttClient::connected(const mosquitto_property *properties)
{
    connect_timer_.stop();
    state_ = Connected;
    connected_since_.start();
    backoff_.accepted();
    window_ = kWindow;
    uint16_t receive_maximum = 0;
    if (properties && mosquitto_property_read_int16(properties, MQTT_PROP_RECEIVE_MAXIMUM, &receive_maximum, false)
        && receive_maximum > 0)
        window_ = qMin(window_, int(receive_maximum));
    if (ever_connected_)
        ++counters_.reconnects;
    ever_connected_ = true;
    for (const QString &filter : qAsConst(subscriptions_))
        mosquitto_subscribe_v5(mosq_, nullptr, utf8(filter).constData(), kQos,
                               mqtt5_ ? MQTT_SUB_OPT_RETAIN_AS_PUBLISHED : 0, nullptr);
    emit SigConnected();
}

void MqttClient::lost(const QString &reason)
{
    if (state_ == Closing) {
        finishClose();
        return;
    }
    if (state_ != Connecting && state_ != Connected)
        return;
    const bool was_connected = state_ == Connected;
    state_ = Waiting;
    connect_timer_.stop();
    misc_timer_.stop();
    retire();
    // A retained value the broker never acknowledged goes out again on the
    // next connection; events were for the connection that is over.
    // The store's entries wait in the store; they go first again.
    for (auto it = in_flight_.rbegin(); it != in_flight_.rend(); ++it) {
        if (it->store_id > 0)
            continue;
        if (!it->message.retain || !queue_.pushFront(std::move(it->message)))
            ++counters_.dropped;
    }
    in_flight_.clear();
    in_flight_stored_ = 0;
    if (store_)
        store_->resend();
    counters_.dropped += queue_.dropEvents();
    const int wait_ms = was_connected ? backoff_.ended(connected_since_.elapsed()) : backoff_.failed();
    retry_timer_.start(wait_ms);
    emit SigConnectionLost(reason, wait_ms);
}

// The client of a connection that is over goes, but not from within one of
// its own callbacks.
void MqttClient::retire()
{
    attempt_timer_.stop();
    drop(attempt_notifier_);
    if (attempt_) {
        attempt_->abandon();
        attempt_.reset();
    }
    drop(reader_);
    drop(writer_);
    socket_ = -1;
    if (!mosq_)
        return;
    // Its callbacks stay (setting them takes a lock the library holds while
    // it calls one); they ignore a client that is not the current one.
    retired_.push_back(mosq_);
    mosq_ = nullptr;
    QTimer::singleShot(0, this, &MqttClient::destroyRetired);
}

void MqttClient::destroyRetired()
{
    for (mosquitto *old : retired_) {
        mosquitto_disconnect_v5_callback_set(old, nullptr);
        mosquitto_destroy(old);
    }
    retired_.clear();
}

void MqttClient::pump()
{
    if (!mosq_ || state_ == Closed || state_ == Waiting || pumping_)
        return;
    errno = 0;
    pumping_ = true;
    served_.start();
    const int rc = mosquitto_loop(mosq_, 0, 1);
    pumping_ = false;
    const int error_number = errno;
    if (!mosq_)
        return;   // lost in a callback
    // A failure the library did not report through its disconnect callback.
    if (rc != MOSQ_ERR_SUCCESS && mosquitto_socket(mosq_) < 0) {
        lost(MqttReasons::libraryError(rc, error_number, broker_.keepalive_s));
        return;
    }
    sendWaiting();
    watchSocket();
}

// Events and the gateway's own state go at once; the store's changes go
// before repetitions of retained topics, which are newer than they are.
void MqttClient::sendWaiting()
{
    if (!mosq_ || (state_ != Connected && state_ != Closing))
        return;
    // The store's changes count as a full window's worth when they wait.
    const int waiting = queue_.size() + (store_ && store_->hasUnsent() ? window_ : 0);
    const int burst = qMin(window_ - int(in_flight_.size()), waiting);
    const int socket = burst > 1 ? mosquitto_socket(mosq_) : -1;
    cork(socket, true);
    while (int(in_flight_.size()) < window_) {
        const bool stored = store_ && store_->hasUnsent();
        const bool queued_first = !queue_.isEmpty() && (!stored || queue_.front().first || !queue_.front().retain);
        if (queued_first ? !sendQueued() : (!stored || !sendStored()))
            break;
    }
    // Not when the library closed it meanwhile: the number may be another's by now.
    if (mosq_ && mosquitto_socket(mosq_) == socket)
        cork(socket, false);
    if (state_ == Closing && in_flight_.empty() && queue_.isEmpty() && !(store_ && store_->hasUnsent()))
        disconnectNow();
}

// One message of the queue to the library; false when it cannot take more now.
bool MqttClient::sendQueued()
{
    OutboundQueue::Message message = queue_.take();
    int mid = 0;
    const int rc = mosquitto_publish_v5(mosq_, &mid, utf8(message.topic).constData(), int(message.payload.size()),
                                        message.payload.constData(), message.qos, message.retain, nullptr);
    if (rc == MOSQ_ERR_SUCCESS && message.qos == 0) {
        // Done once written; the library may report it before it returns.
        ++counters_.published;
        return true;
    }
    if (rc == MOSQ_ERR_SUCCESS) {
        in_flight_.push_back(Sent{mid, std::move(message), 0});
        return true;
    }
    if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_NOMEM) {
        queue_.pushFront(std::move(message));
        return false;
    }
    ++counters_.dropped;   // larger than the broker takes, say
    return true;
}

// The store's oldest entry not yet sent; false when none is at hand (it may
// still be read from the file: SigMore then) or the library takes no more.
bool MqttClient::sendStored()
{
    StoreQueue::Entry entry;
    if (!store_->take(&entry))
        return false;
    int mid = 0;
    const QByteArray topic = utf8(entry.topic);
    const int rc = mosquitto_publish_v5(mosq_, &mid, topic.constData(), int(entry.payload.size()),
                                        entry.payload.constData(), kQos, true, nullptr);
    if (rc == MOSQ_ERR_SUCCESS) {
        in_flight_.push_back(Sent{mid, OutboundQueue::Message{entry.topic, QByteArray(), true, kQos}, entry.id});
        ++in_flight_stored_;
        return true;
    }
    if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_NOMEM) {
        store_->giveBack();
        return false;
    }
    store_->refused(entry.id);
    ++counters_.dropped;
    return true;
}

int MqttClient::unacknowledged() const
{
    const qint64 stored = store_ ? store_->counters().queued - in_flight_stored_ : 0;
    return int(in_flight_.size() + size_t(queue_.size()) + size_t(qMax<qint64>(0, stored)));
}

void MqttClient::setStore(StoreQueue *store)
{
    if (store_) {
        store_->disconnect(this);
        forgetStored();
        store_->resend();
    }
    store_ = store;
    if (store_) {
        connect(store_, &StoreQueue::SigMore, this, [this] {
            sendWaiting();
            watchSocket();
        });
        sendSoon();
    }
}

// Entries of a store no longer this connection's: their acknowledgements
// are ignored, the store sends them again.
void MqttClient::forgetStored()
{
    for (auto it = in_flight_.begin(); it != in_flight_.end();)
        it = it->store_id > 0 ? in_flight_.erase(it) : std::next(it);
    in_flight_stored_ = 0;
}

void MqttClient::publishChange(const QString &topic, const QByteArray &payload)
{
    if (!store_ || state_ == Closed) {
        publish(topic, payload, true);
        return;
    }
    // A repetition waiting for this topic is older than the change.
    queue_.removeRetained(topic);
    // What is made while the first connection comes up did not wait for
    // an outage (should that attempt fail, the store marks it so).
    store_->append(topic, payload, state_ == Connected || (state_ == Connecting && !ever_connected_));
    sendSoon();
}

void MqttClient::acknowledged(int mid, int reason)
{
    for (auto it = in_flight_.begin(); it != in_flight_.end(); ++it) {
        if (it->mid == mid) {
            const qint64 store_id = it->store_id;
            in_flight_.erase(it);
            // MQTT 5: "no subscribers" is a success; a code from 128 on
            // says the broker did not take it.
            const bool taken = reason < MQTT_RC_UNSPECIFIED;
            ++(taken ? counters_.published : counters_.dropped);
            if (store_id > 0) {
                --in_flight_stored_;
                if (taken)
                    store_->delivered(store_id);
                else
                    store_->refused(store_id);
            }
            return;
        }
    }
}

void MqttClient::serviceBacklog()
{
    if (state_ != Connected || (queue_.isEmpty() && !(store_ && store_->hasUnsent()))
        || int(in_flight_.size()) < window_)
        return;
    if (served_.isValid() && served_.nsecsElapsed() < kServiceNs)
        return;
    pump();
}

void MqttClient::watchSocket()
{
    const int socket = mosq_ ? mosquitto_socket(mosq_) : -1;
    if (socket != socket_) {
        drop(reader_);
        drop(writer_);
        socket_ = socket;
        if (socket_ >= 0) {
            reader_ = new QSocketNotifier(socket_, QSocketNotifier::Read, this);
            writer_ = new QSocketNotifier(socket_, QSocketNotifier::Write, this);
            connect(reader_, &QSocketNotifier::activated, this, &MqttClient::pump);
            connect(writer_, &QSocketNotifier::activated, this, &MqttClient::pump);
        }
    }
    if (writer_)
        writer_->setEnabled(mosquitto_want_write(mosq_));
}

bool MqttClient::publish(const QString &topic, const QByteArray &payload, bool retain, int qos)
{
    if (state_ == Closed || (!retain && state_ != Connected && state_ != Closing)) {
        ++counters_.dropped;
        return false;
    }
    // A repetition of what the store is about to deliver (the snapshot on
    // a connection, say) would only come twice.
    if (retain && store_ && store_->holds(topic, payload))
        return true;
    // The gateway's "online" goes before the values it vouches for; its
    // "offline" (the will's payload) after everything else.
    if (retain && topic == will_topic_ && payload != will_payload_)
        queue_.pushFirst(OutboundQueue::Message{topic, payload, retain, qos});
    else if (!queue_.push(OutboundQueue::Message{topic, payload, retain, qos}))
        ++counters_.dropped;   // the oldest waiting event made room
    sendSoon();
    return true;
}

// Sent from the event loop, not at once: what is published in one go (the
// whole state on a connection) first meets what already waits.
void MqttClient::sendSoon()
{
    if (!send_queued_ && (state_ == Connected || state_ == Closing)) {
        send_queued_ = true;
        QTimer::singleShot(0, this, [this] {
            send_queued_ = false;
            sendWaiting();
            watchSocket();
        });
    }
}

void MqttClient::close(int budget_ms)
{
    const bool connected = state_ == Connected;
    retry_timer_.stop();
    connect_timer_.stop();
    state_ = Closing;
    if (!connected) {
        attempt_timer_.stop();
        drop(attempt_notifier_);
        if (attempt_) {
            attempt_->abandon();
            attempt_.reset();
        }
        QTimer::singleShot(0, this, &MqttClient::finishClose);
        return;
    }
    close_timer_.start(budget_ms);
    sendWaiting();
    watchSocket();
}

void MqttClient::disconnectNow()
{
    if (disconnect_sent_ || !mosq_)
        return;
    disconnect_sent_ = true;
    // Out of time with messages unacknowledged (the last "offline" among
    // them, perhaps): the broker publishes the last will, so that it is
    // said in any case. MQTT 3.1.1 has no such disconnect: the connection
    // just ends, which the broker takes the same way.
    const bool undelivered = !in_flight_.empty() || !queue_.isEmpty() || (store_ && store_->hasUnsent());
    if (undelivered && !mqtt5_)
        return;
    mosquitto_disconnect_v5(mosq_, undelivered ? MQTT_RC_DISCONNECT_WITH_WILL_MSG : MQTT_RC_NORMAL_DISCONNECTION,
                            nullptr);
    QTimer::singleShot(0, this, &MqttClient::pump);
}

void MqttClient::finishClose()
{
    if (state_ == Closed)
        return;
    disconnectNow();
    if (mosq_)
        mosquitto_loop(mosq_, 0, 1);   // the DISCONNECT on its way
    state_ = Closed;
    close_timer_.stop();
    misc_timer_.stop();
    drop(reader_);
    drop(writer_);
    socket_ = -1;
    emit SigClosed();
}

void MqttClient::onConnect(mosquitto *mosq, void *object, int rc, int, const mosquitto_property *properties)
{
    MqttClient *client = self(object);
    if (mosq != client->mosq_ || client->state_ != Connecting)
        return;
    if (rc == MOSQ_ERR_SUCCESS) {
        client->connected(properties);
        return;
    }
    const bool refused_version = rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION || rc == CONNACK_REFUSED_PROTOCOL_VERSION;
    if (client->mqtt5_ && refused_version) {
        // A broker that speaks MQTT 3.1.1 only: that from now on.
        client->mqtt5_ = false;
        client->lost(QStringLiteral("the broker does not speak MQTT 5 (MQTT 3.1.1 from now on)"));
        return;
    }
    client->lost(MqttReasons::refusal(rc, client->mqtt5_, properties));
}

void MqttClient::onDisconnect(mosquitto *mosq, void *object, int rc, const mosquitto_property *properties)
{
    MqttClient *client = self(object);
    const int error_number = errno;
    if (mosq != client->mosq_)
        return;
    if (client->state_ == Closing) {
        QTimer::singleShot(0, client, &MqttClient::finishClose);
        return;
    }
    client->lost(MqttReasons::disconnect(rc, error_number, client->broker_.keepalive_s, properties));
}

void MqttClient::onPublish(mosquitto *mosq, void *object, int mid, int reason, const mosquitto_property *)
{
    if (mosq == self(object)->mosq_)
        self(object)->acknowledged(mid, reason);
}

void MqttClient::onMessage(mosquitto *mosq, void *object, const mosquitto_message *message, const mosquitto_property *)
{
    if (mosq != self(object)->mosq_ || !message || !message->topic)
        return;
    const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
    emit self(object)->SigMessage(QString::fromUtf8(message->topic), payload, message->retain);
}
