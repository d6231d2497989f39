#include "MqttClient.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <mosquitto.h>

namespace {
constexpr int kFirstRetryMs = 250;
constexpr int kLargestRetryMs = 8000;
constexpr int kConnectBudgetMs = 10000;
constexpr int kMiscIntervalMs = 250;
// More than the most tags a configuration may have, so that the whole state
// published on a connection fits; a bound all the same for a slow broker.
constexpr int kMaxUnacknowledged = 300000;
constexpr int kQos = 1;

int g_library_users = 0;

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

QString failureText(int rc)
{
    return rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno)) : QString::fromUtf8(mosquitto_strerror(rc));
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
} // namespace

MqttClient::MqttClient(const BrokerConfig &broker, const QString &will_topic, const QByteArray &will_payload,
                       QObject *parent)
    : QObject(parent), broker_(broker), backoff_(kFirstRetryMs, kLargestRetryMs)
{
    if (g_library_users++ == 0)
        mosquitto_lib_init();
    mosq_ = mosquitto_new(utf8(broker_.client_id).constData(), true, this);
    if (mosq_) {
        mosquitto_connect_callback_set(mosq_, onConnect);
        mosquitto_disconnect_callback_set(mosq_, onDisconnect);
        mosquitto_publish_callback_set(mosq_, onPublish);
        mosquitto_message_callback_set(mosq_, onMessage);
        setWill(will_topic, will_payload, kQos, true);
        mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    }
    retry_timer_.setSingleShot(true);
    connect_timer_.setSingleShot(true);
    close_timer_.setSingleShot(true);
    misc_timer_.setInterval(kMiscIntervalMs);
    connect(&retry_timer_, &QTimer::timeout, this, &MqttClient::attempt);
    connect(&connect_timer_, &QTimer::timeout, this, [this] {
        lost(QStringLiteral("no answer from the broker within %1 s").arg(kConnectBudgetMs / 1000));
    });
    connect(&misc_timer_, &QTimer::timeout, this, &MqttClient::pump);
    connect(&close_timer_, &QTimer::timeout, this, &MqttClient::finishClose);
}

MqttClient::~MqttClient()
{
    delete reader_;
    delete writer_;
    // The disconnect callback must not reach a half-destroyed client.
    if (mosq_)
        mosquitto_disconnect_callback_set(mosq_, nullptr);
    if (mosq_)
        mosquitto_destroy(mosq_);
    if (--g_library_users == 0)
        mosquitto_lib_cleanup();
}

bool MqttClient::start(QString *error)
{
    if (!mosq_) {
        *error = QStringLiteral("cannot make an MQTT client (out of memory)");
        return false;
    }
    int rc = MOSQ_ERR_SUCCESS;
    if (!broker_.username.isEmpty())
        rc = mosquitto_username_pw_set(mosq_, utf8(broker_.username).constData(),
                                       broker_.password.isEmpty() ? nullptr : utf8(broker_.password).constData());
    const TlsConfig &tls = broker_.tls;
    if (rc == MOSQ_ERR_SUCCESS && tls.enabled) {
        if (tls.ca_file.isEmpty() && tls.ca_path.isEmpty())
            rc = mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        else
            rc = mosquitto_tls_set(mosq_, orNull(utf8(tls.ca_file)), orNull(utf8(tls.ca_path)),
                                   orNull(utf8(tls.cert_file)), orNull(utf8(tls.key_file)), nullptr);
    }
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
        mosquitto_subscribe(mosq_, nullptr, utf8(filter).constData(), kQos);
}

void MqttClient::setWill(const QString &topic, const QByteArray &payload, int qos, bool retain)
{
    if (mosq_)
        mosquitto_will_set(mosq_, utf8(topic).constData(), int(payload.size()), payload.constData(), qos, retain);
}

void MqttClient::attempt()
{
    if (state_ == Closing || state_ == Closed)
        return;
    // Connecting anew each time (not reconnecting) also takes the address again.
    const int rc = mosquitto_connect_async(mosq_, utf8(broker_.host).constData(), broker_.port, broker_.keepalive_s);
    state_ = Connecting;
    if (rc != MOSQ_ERR_SUCCESS) {
        lost(failureText(rc));
        return;
    }
    connect_timer_.start(kConnectBudgetMs);
    misc_timer_.start();
    watchSocket();
    pump();
}

void MqttClient::lost(const QString &reason)
{
    if (state_ == Closing) {
        finishClose();
        return;
    }
    if (state_ != Connecting && state_ != Connected)
        return;
    state_ = Waiting;
    unacknowledged_ = 0;
    connect_timer_.stop();
    watchSocket();
    const int wait_ms = backoff_.take();
    retry_timer_.start(wait_ms);
    emit SigConnectionLost(reason, wait_ms);
}

void MqttClient::pump()
{
    if (!mosq_ || state_ == Closed)
        return;
    const int rc = mosquitto_loop(mosq_, 0, 1);
    watchSocket();
    // A failure the library did not report through its disconnect callback.
    if (rc != MOSQ_ERR_SUCCESS && socket_ < 0 && (state_ == Connecting || state_ == Connected || state_ == Closing))
        lost(failureText(rc));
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
    if (state_ != Connected || unacknowledged_ >= kMaxUnacknowledged) {
        ++counters_.dropped;
        return false;
    }
    const QByteArray name = utf8(topic);
    const int rc = mosquitto_publish(mosq_, nullptr, name.constData(), int(payload.size()), payload.constData(), qos, retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        ++counters_.dropped;
        return false;
    }
    // The library reports QoS 0 messages too, once they are sent.
    ++unacknowledged_;
    ++counters_.published;
    watchSocket();
    return true;
}

void MqttClient::close(int budget_ms)
{
    const bool connected = state_ == Connected;
    retry_timer_.stop();
    connect_timer_.stop();
    state_ = Closing;
    if (!connected) {
        QTimer::singleShot(0, this, &MqttClient::finishClose);
        return;
    }
    close_timer_.start(budget_ms);
    if (unacknowledged_ == 0)
        disconnectNow();
}

void MqttClient::disconnectNow()
{
    if (disconnect_sent_ || !mosq_)
        return;
    disconnect_sent_ = true;
    mosquitto_disconnect(mosq_);
    pump();
}

void MqttClient::finishClose()
{
    if (state_ == Closed)
        return;
    disconnectNow();
    state_ = Closed;
    close_timer_.stop();
    misc_timer_.stop();
    drop(reader_);
    drop(writer_);
    socket_ = -1;
    emit SigClosed();
}

void MqttClient::onConnect(mosquitto *, void *object, int rc)
{
    MqttClient *client = self(object);
    if (client->state_ != Connecting)
        return;
    if (rc != 0) {
        client->lost(QStringLiteral("the broker refused the connection: %1").arg(QString::fromUtf8(mosquitto_connack_string(rc))));
        return;
    }
    client->connect_timer_.stop();
    client->state_ = Connected;
    client->backoff_.reset();
    if (client->ever_connected_)
        ++client->counters_.reconnects;
    client->ever_connected_ = true;
    for (const QString &filter : qAsConst(client->subscriptions_))
        mosquitto_subscribe(client->mosq_, nullptr, utf8(filter).constData(), kQos);
    emit client->SigConnected();
}

void MqttClient::onDisconnect(mosquitto *, void *object, int rc)
{
    MqttClient *client = self(object);
    if (client->state_ == Closing) {
        QTimer::singleShot(0, client, &MqttClient::finishClose);
        return;
    }
    client->lost(rc == 0 ? QStringLiteral("disconnected") : QString::fromUtf8(mosquitto_strerror(rc)));
}

void MqttClient::onPublish(mosquitto *, void *object, int)
{
    MqttClient *client = self(object);
    if (client->unacknowledged_ > 0)
        --client->unacknowledged_;
    if (client->state_ == Closing && client->unacknowledged_ == 0)
        QTimer::singleShot(0, client, &MqttClient::disconnectNow);
}

void MqttClient::onMessage(mosquitto *, void *object, const mosquitto_message *message)
{
    if (!message || !message->topic)
        return;
    const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
    emit self(object)->SigMessage(QString::fromUtf8(message->topic), payload, message->retain);
}
