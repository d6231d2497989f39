/*
 * Runs the Node-RED side of a scale run: a Modbus server process and a bench client for each link,
 * and a node process that executes a flow generated from the load. The far ends must start first,
 * because the flow contains the port each server reported. In the flow, reads pass through a
 * function that drops unchanged values, set messages through a check and a Modbus write, and both
 * paths end at one publish node. The JavaScript keeps running totals that the counter methods read
 * back from the stats messages. Topics are spelled out in the JavaScript and in the topic methods,
 * so both must change together.
 */
#include "ScaleNodeRed.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#ifdef VIGORVH_BENCH_HAVE_MODBUS
#include <modbus.h>
#endif

#include "ProcessStop.h"

namespace {
// Applies to each process by itself: the wait for one server's port line, and the wait for node to
// launch.
constexpr int kStartMs = 5000;
constexpr int kStopMs = 10000;
constexpr int kMostPerRead = 125;   // holding registers in one Modbus request

// Without a block the id is kind and link, "client3"; with one, an underscore separates the two
// numbers, so block 11 of link 1 ("read1_11") can't collide with block 1 of link 11 ("read11_1").
// The digits also keep these ids apart from the fixed ones in flow().
QString nodeId(const QString &kind, int link, int block = -1)
{
    return block < 0 ? QStringLiteral("%1%2").arg(kind).arg(link) : QStringLiteral("%1%2_%3").arg(kind).arg(link).arg(block);
}

// All function nodes have one output, so wires holds one inner array with one target. The "z" must
// be the id of the tab that flow() creates, or the node belongs to no flow.
QJsonObject functionNode(const QString &id, const QString &code, const QString &wire_to)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("type"), QStringLiteral("function")}, {QStringLiteral("z"), QStringLiteral("flow")},
            {QStringLiteral("x"), 300}, {QStringLiteral("y"), 100},
            {QStringLiteral("name"), id}, {QStringLiteral("func"), code}, {QStringLiteral("outputs"), 1},
            {QStringLiteral("wires"), QJsonArray{QJsonArray{wire_to}}}};
}

// Publishes each register of a read whose value changed (all of them the
// first time), and counts the registers read and the messages sent.
QString splitCode(int link, int first)
{
    // The first arg() fills all three %1 with the link, the second fills %2 with the block's first
    // register. For link 3 and first 125, values[4] goes out on bench/line3/t129. An empty last
    // makes every comparison differ, which gives the full first publication. Both last and
    // counters are changed in place after they were stored, so the context must hand back the same
    // object. Wrapping out in another array sends all its messages through the single output, one
    // after the other.
    return QStringLiteral(
               "const values = msg.payload;\n"
               "let last = context.get('last');\n"
               "if (!last) { last = []; context.set('last', last); }\n"
               "let counters = global.get('counters');\n"
               "if (!counters) { counters = {tag_reads: 0, published: 0, links: {}}; global.set('counters', counters); }\n"
               "const out = [];\n"
               "for (let i = 0; i < values.length; i++) {\n"
               "    if (last[i] !== values[i]) {\n"
               "        last[i] = values[i];\n"
               "        out.push({topic: 'bench/line%1/t' + (%2 + i), payload: '{\"value\":' + values[i] + '}', qos: 1, retain: true});\n"
               "    }\n"
               "}\n"
               "counters.tag_reads += values.length;\n"
               "counters.links['line%1'] = (counters.links['line%1'] || 0) + values.length;\n"
               "counters.published += out.length;\n"
               "return [out];\n")
        .arg(link).arg(first);
}

// Before any read has created the counters it sends zeros and no links, which allRead() takes as
// not ready. The totals are never reset, so a rate needs the difference of two messages.
const char kStatsCode[] =
    "const counters = global.get('counters') || {tag_reads: 0, published: 0, links: {}};\n"
    "return {topic: 'bench/$nodered/stats', payload: JSON.stringify(counters), qos: 1, retain: false};\n";

// The condition is written as a negation so that NaN from unreadable text fails it as well.
// Returning null ends the message there: nothing is written and no result is published. The value
// is also kept in setValue, because the payload that leaves the write node is no longer the plain
// number.
const char kSetCode[] =
    "const value = parseInt(msg.payload, 10);\n"
    "if (!(value >= 0 && value <= 65535)) return null;\n"
    "msg.setValue = value;\n"
    "msg.payload = value;\n"
    "return msg;\n";

// Runs only behind the write node's first output, hence the fixed status. ScaleRun accepts a
// result only with exactly this status text, and matches its value to the one it sent.
QString resultCode(int link, int tag)
{
    return QStringLiteral("return {topic: 'bench/line%1/t%2/result', payload: JSON.stringify({status: 'Status_Ok', value: msg.setValue}), "
                          "qos: 1, retain: false};\n").arg(link).arg(tag);
}

// Builds the nodes of one link. Its reads and its write name the same modbus-client node, so they
// share one connection to the server, and a set message competes with the polling for it.
QJsonArray linkNodes(const ScaleLoad &load, int link, quint16 port)
{
    QJsonArray nodes;
    nodes.append(QJsonObject{{QStringLiteral("id"), nodeId(QStringLiteral("client"), link)}, {QStringLiteral("type"), QStringLiteral("modbus-client")},
                             {QStringLiteral("name"), QStringLiteral("line%1").arg(link)}, {QStringLiteral("clienttype"), QStringLiteral("tcp")},
                             {QStringLiteral("bufferCommands"), true}, {QStringLiteral("stateLogEnabled"), false},
                             {QStringLiteral("queueLogEnabled"), false}, {QStringLiteral("tcpHost"), QStringLiteral("127.0.0.1")},
                             {QStringLiteral("tcpPort"), QString::number(port)}, {QStringLiteral("tcpType"), QStringLiteral("DEFAULT")},
                             {QStringLiteral("unit_id"), 1}, {QStringLiteral("commandDelay"), 1}, {QStringLiteral("clientTimeout"), 1000},
                             {QStringLiteral("reconnectOnTimeout"), true}, {QStringLiteral("reconnectTimeout"), 2000},
                             {QStringLiteral("parallelUnitIdsAllowed"), true}});
    // Cuts the registers into requests: 1,024 tags give nine blocks, starting at 0, 125 and so on
    // to 1000, the last with 1024 - 1000 = 24 registers. Each block polls on its own timer and has
    // its own split node, whose remembered values therefore cover just that block.
    for (int first = 0, block = 0; first < load.tags_per_link; first += kMostPerRead, ++block) {
        const int count = qMin(kMostPerRead, load.tags_per_link - first);
        const QString split = nodeId(QStringLiteral("split"), link, block);
        // The read node has two outputs; the values come from the first, and the second stays
        // unwired.
        nodes.append(QJsonObject{{QStringLiteral("id"), nodeId(QStringLiteral("read"), link, block)}, {QStringLiteral("type"), QStringLiteral("modbus-read")},
                                 {QStringLiteral("z"), QStringLiteral("flow")}, {QStringLiteral("name"), QString()},
                                 {QStringLiteral("x"), 100}, {QStringLiteral("y"), 100}, {QStringLiteral("topic"), QString()}, {QStringLiteral("showStatusActivities"), false},
                                 {QStringLiteral("logIOActivities"), false}, {QStringLiteral("showErrors"), false},
                                 {QStringLiteral("unitid"), QString()}, {QStringLiteral("dataType"), QStringLiteral("HoldingRegister")},
                                 {QStringLiteral("adr"), QString::number(first)}, {QStringLiteral("quantity"), QString::number(count)},
                                 {QStringLiteral("rate"), QString::number(load.poll_ms)}, {QStringLiteral("rateUnit"), QStringLiteral("ms")},
                                 {QStringLiteral("delayOnStart"), false}, {QStringLiteral("startDelayTime"), QString()},
                                 {QStringLiteral("server"), nodeId(QStringLiteral("client"), link)}, {QStringLiteral("useIOFile"), false},
                                 {QStringLiteral("ioFile"), QString()}, {QStringLiteral("useIOForPayload"), false},
                                 {QStringLiteral("emptyMsgOnFail"), false},
                                 {QStringLiteral("wires"), QJsonArray{QJsonArray{split}, QJsonArray{}}}});
        // The split node needs the block's first register to turn an index within the read into a
        // tag number.
        nodes.append(functionNode(split, splitCode(link, first), QStringLiteral("publish")));
    }
    // The writable tag: set message, Modbus write, result message.
    const int tag = load.tags_per_link - 1;
    // The topic has to equal what setTopic() returns for the last tag, the one ScaleRun sends to.
    nodes.append(QJsonObject{{QStringLiteral("id"), nodeId(QStringLiteral("set"), link)}, {QStringLiteral("type"), QStringLiteral("mqtt in")},
                             {QStringLiteral("z"), QStringLiteral("flow")}, {QStringLiteral("x"), 100}, {QStringLiteral("y"), 200},
                             {QStringLiteral("topic"), QStringLiteral("bench/line%1/t%2/set").arg(link).arg(tag)},
                             {QStringLiteral("qos"), QStringLiteral("1")}, {QStringLiteral("datatype"), QStringLiteral("utf8")},
                             {QStringLiteral("broker"), QStringLiteral("broker")}, {QStringLiteral("nl"), false}, {QStringLiteral("rap"), false},
                             {QStringLiteral("inputs"), 0},
                             {QStringLiteral("wires"), QJsonArray{QJsonArray{nodeId(QStringLiteral("setvalue"), link)}}}});
    nodes.append(functionNode(nodeId(QStringLiteral("setvalue"), link), QLatin1String(kSetCode), nodeId(QStringLiteral("write"), link)));
    // keepMsgProperties carries setValue through the write to the result function; without it the
    // result would have no value to match.
    nodes.append(QJsonObject{{QStringLiteral("id"), nodeId(QStringLiteral("write"), link)}, {QStringLiteral("type"), QStringLiteral("modbus-write")},
                             {QStringLiteral("z"), QStringLiteral("flow")}, {QStringLiteral("name"), QString()},
                             {QStringLiteral("x"), 300}, {QStringLiteral("y"), 200},
                             {QStringLiteral("showStatusActivities"), false}, {QStringLiteral("showErrors"), false},
                             {QStringLiteral("unitid"), QString()}, {QStringLiteral("dataType"), QStringLiteral("HoldingRegister")},
                             {QStringLiteral("adr"), QString::number(tag)}, {QStringLiteral("quantity"), QStringLiteral("1")},
                             {QStringLiteral("server"), nodeId(QStringLiteral("client"), link)}, {QStringLiteral("emptyMsgOnFail"), false},
                             {QStringLiteral("keepMsgProperties"), true},
                             {QStringLiteral("wires"), QJsonArray{QJsonArray{nodeId(QStringLiteral("result"), link)}, QJsonArray{}}}});
    nodes.append(functionNode(nodeId(QStringLiteral("result"), link), resultCode(link, tag), QStringLiteral("publish")));
    return nodes;
}
} // namespace

ModbusFarEnds::ModbusFarEnds(const QString &program) : program_(program) {}

// Also cleans up after a start() that failed halfway: servers_ may then hold one entry more than
// clients_, so the two lists are walked separately. The clients disconnect before their servers
// are stopped.
ModbusFarEnds::~ModbusFarEnds()
{
#ifdef VIGORVH_BENCH_HAVE_MODBUS
    for (void *client : clients_) {
        modbus_close(static_cast<modbus_t *>(client));
        modbus_free(static_cast<modbus_t *>(client));
    }
#endif
    for (auto &server : servers_)
        stopProcess(*server, kStopMs);
}

// Starts the servers one after the other and connects to each before the next. On failure it
// returns at once and leaves what already runs to the destructor.
bool ModbusFarEnds::start(int links, int registers, QString *error)
{
#ifdef VIGORVH_BENCH_HAVE_MODBUS
    for (int i = 0; i < links; ++i) {
        // Stored before it is started, so that the destructor stops it whatever fails below.
        servers_.push_back(std::make_unique<QProcess>());
        QProcess &server = *servers_.back();
        // Few descriptors a server: libmodbus selects on its client sockets, which
        // must stay below FD_SETSIZE with hundreds of servers.
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.setStandardInputFile(QProcess::nullDevice());
        // The server's only argument is the number of registers; it picks its own port and prints
        // it as the first line.
        server.start(program_, {QString::number(registers)});
        QByteArray output;
        QElapsedTimer timer;
        timer.start();
        // The line may arrive in pieces, so output is collected until a newline shows up. The
        // state check ends the wait early for a program that could not be started or has exited,
        // instead of sitting out the five seconds.
        while (!output.contains('\n') && timer.elapsed() < kStartMs && server.state() != QProcess::NotRunning) {
            server.waitForReadyRead(50);
            output += server.readAllStandardOutput();
        }
        // Without a newline indexOf() gives -1 and left(-1) keeps the whole output; empty or
        // non-numeric text becomes 0, which the check below rejects.
        const int port = output.left(output.indexOf('\n')).trimmed().toInt();
        // Nothing after the port line is read, so further output is not collected for the rest of
        // the run.
        server.closeReadChannel(QProcess::StandardOutput);
        if (port <= 0) {
            *error = QStringLiteral("the libmodbus server (%1) did not say its port").arg(program_);
            return false;
        }
        modbus_t *client = modbus_new_tcp("127.0.0.1", port);
        if (!client || modbus_connect(client) != 0) {
            *error = QStringLiteral("cannot connect to the libmodbus server on %1").arg(port);
            // This client is not in clients_ yet, so the destructor would not free it.
            if (client)
                modbus_free(client);
            return false;
        }
        // Client and port are added together and only after the connection stands, which keeps the
        // index in both lists equal to the link number.
        clients_.push_back(client);
        ports_.append(quint16(port));
    }
    return true;
#else
    Q_UNUSED(links);
    Q_UNUSED(registers);
    *error = QStringLiteral("built without libmodbus (libmodbus-dev)");
    return false;
#endif
}

QList<qint64> ModbusFarEnds::pids() const
{
    // In link order; a server that is not running contributes 0.
    QList<qint64> pids;
    for (const auto &server : servers_)
        pids.append(server->processId());
    return pids;
}

bool ModbusFarEnds::write(int link, int first, const QVector<int> &values)
{
#ifdef VIGORVH_BENCH_HAVE_MODBUS
    // Each value is cut to 16 bits, so callers keep to 0 to 65535; 65536 would be written as 0.
    std::vector<uint16_t> registers;
    for (int value : values)
        registers.push_back(uint16_t(value));
    // The call returns the number of registers written, or -1, so anything but the full count is a
    // failure. libmodbus refuses more than 123 registers in one call, which limits the run_words
    // of a load. It waits for the server's answer, so on success the values are in place.
    return modbus_write_registers(static_cast<modbus_t *>(clients_.at(size_t(link))), first, int(registers.size()),
                                  registers.data()) == int(registers.size());
#else
    Q_UNUSED(link);
    Q_UNUSED(first);
    Q_UNUSED(values);
    return false;
#endif
}

NodeRedContestant::NodeRedContestant(const QString &dir) : dir_(dir) {}

NodeRedContestant::~NodeRedContestant()
{
    // Runs before the members are destroyed, so node has been stopped when the temporary directory
    // with its flow and log is removed. After a complete run it is the second stop of the same
    // process.
    stop();
}

// Puts the shared nodes first, then those of each link; the far ends must be running, since port()
// is asked for every link.
QByteArray NodeRedContestant::flow(const ScaleLoad &load, const ScaleFarEnds &plcs, quint16 broker)
{
    // The fixed ids "flow", "broker", "publish" and "stats" are what other nodes refer to. The
    // publish node leaves topic, QoS and retain empty so that each message brings its own: values
    // are retained, stats and results are not. The tick node fires shortly after the start and
    // then every second, and its message only triggers the stats function.
    QJsonArray nodes{QJsonObject{{QStringLiteral("id"), QStringLiteral("flow")}, {QStringLiteral("type"), QStringLiteral("tab")},
                                 {QStringLiteral("label"), QStringLiteral("bench")}},
                     QJsonObject{{QStringLiteral("id"), QStringLiteral("broker")}, {QStringLiteral("type"), QStringLiteral("mqtt-broker")},
                                 {QStringLiteral("name"), QStringLiteral("bench")}, {QStringLiteral("broker"), QStringLiteral("127.0.0.1")},
                                 {QStringLiteral("port"), QString::number(broker)}, {QStringLiteral("clientid"), QStringLiteral("bench-nodered")},
                                 {QStringLiteral("autoConnect"), true}, {QStringLiteral("usetls"), false},
                                 {QStringLiteral("protocolVersion"), QStringLiteral("4")}, {QStringLiteral("keepalive"), QStringLiteral("30")},
                                 {QStringLiteral("cleansession"), true}},
                     QJsonObject{{QStringLiteral("id"), QStringLiteral("publish")}, {QStringLiteral("type"), QStringLiteral("mqtt out")},
                                 {QStringLiteral("z"), QStringLiteral("flow")}, {QStringLiteral("topic"), QString()},
                                 {QStringLiteral("x"), 500}, {QStringLiteral("y"), 100}, {QStringLiteral("qos"), QString()}, {QStringLiteral("retain"), QString()},
                                 {QStringLiteral("broker"), QStringLiteral("broker")}, {QStringLiteral("wires"), QJsonArray{}}},
                     QJsonObject{{QStringLiteral("id"), QStringLiteral("tick")}, {QStringLiteral("type"), QStringLiteral("inject")},
                                 {QStringLiteral("z"), QStringLiteral("flow")}, {QStringLiteral("repeat"), QStringLiteral("1")},
                                 {QStringLiteral("x"), 100}, {QStringLiteral("y"), 300},
                                 {QStringLiteral("once"), true}, {QStringLiteral("onceDelay"), QStringLiteral("0.1")},
                                 {QStringLiteral("props"), QJsonArray{}},
                                 {QStringLiteral("wires"), QJsonArray{QJsonArray{QStringLiteral("stats")}}}},
                     functionNode(QStringLiteral("stats"), QLatin1String(kStatsCode), QStringLiteral("publish"))};
    for (int link = 0; link < load.links; ++link) {
        for (const QJsonValue &node : linkNodes(load, link, plcs.port(link)))
            nodes.append(node);
    }
    return QJsonDocument(nodes).toJson(QJsonDocument::Compact);
}

// Success means that the node process was launched, not that the flow works; ScaleRun waits for
// allRead() to learn that.
bool NodeRedContestant::start(const ScaleLoad &load, const ScaleFarEnds &plcs, quint16 broker, QString *error)
{
    // Checked up front, so that a missing install gives a message that says what to do rather than
    // a failed process.
    const QString red = dir_ + QStringLiteral("/node_modules/node-red/red.js");
    if (dir_.isEmpty() || !QFile::exists(red)) {
        *error = QStringLiteral("Node-RED is not installed in %1 (bench/run installs it)").arg(dir_);
        return false;
    }
    QFile flows(user_dir_.filePath(QStringLiteral("flows.json")));
    QFile settings(user_dir_.filePath(QStringLiteral("settings.js")));
    // No editor and no HTTP nodes: only the flow runs. Nodes come from the install beside it.
    const QByteArray settings_text = QStringLiteral("module.exports = {\n"
                                                    "    uiHost: '127.0.0.1', uiPort: 0, httpAdminRoot: false, httpNodeRoot: false,\n"
                                                    "    flowFile: 'flows.json', nodesDir: [],\n"
                                                    "    logging: {console: {level: 'warn', metrics: false, audit: false}},\n"
                                                    "};\n").toUtf8();
    if (!flows.open(QIODevice::WriteOnly) || flows.write(flow(load, plcs, broker)) < 0 || !settings.open(QIODevice::WriteOnly)
        || settings.write(settings_text) < 0) {
        *error = QStringLiteral("cannot write Node-RED's files in %1").arg(user_dir_.path());
        return false;
    }
    // Closing flushes the buffered text, which must be on disk before node reads the files.
    flows.close();
    settings.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Lets node find the installed modules although the settings and the flow live in a temporary
    // directory elsewhere.
    environment.insert(QStringLiteral("NODE_PATH"), dir_ + QStringLiteral("/node_modules"));
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // Output goes to a file rather than a pipe: nobody has to drain it during the measurement, and
    // logTail() can read it afterwards.
    process_.setStandardOutputFile(user_dir_.filePath(QStringLiteral("node-red.log")));
    process_.setWorkingDirectory(dir_);
    process_.start(QStringLiteral("node"), {red, QStringLiteral("--settings"), settings.fileName(), QStringLiteral("--userDir"),
                                            user_dir_.path(), flows.fileName()});
    if (!process_.waitForStarted(kStartMs)) {
        *error = QStringLiteral("cannot start node: %1").arg(process_.errorString());
        return false;
    }
    return true;
}

QString NodeRedContestant::topic(int link, int tag) const
{
    // Must match the topic splitCode() builds; link 0, tag 5 is bench/line0/t5.
    return QStringLiteral("bench/line%1/t%2").arg(link).arg(tag);
}

QString NodeRedContestant::setTopic(int link, int tag) const
{
    return topic(link, tag) + QStringLiteral("/set");
}

QString NodeRedContestant::resultTopic(int link, int tag) const
{
    return topic(link, tag) + QStringLiteral("/result");
}

double NodeRedContestant::tagReads(const QJsonObject &counters) const
{
    // A total since Node-RED started. A missing field gives 0, so this also works on the empty
    // object ScaleRun holds before the first stats message.
    return counters.value(QLatin1String("tag_reads")).toDouble();
}

double NodeRedContestant::published(const QJsonObject &counters) const
{
    return counters.value(QLatin1String("published")).toDouble();
}

bool NodeRedContestant::allRead(const QJsonObject &counters, const ScaleLoad &load) const
{
    // A link gets its entry with its first successful read, so fewer entries than links means some
    // link has not answered yet. Each entry counts registers read, compared with the tags of one
    // link.
    const QJsonObject links = counters.value(QLatin1String("links")).toObject();
    if (links.size() != load.links)
        return false;
    for (auto it = links.begin(); it != links.end(); ++it) {
        if (it.value().toDouble() < load.tags_per_link)
            return false;
    }
    return true;
}

bool NodeRedContestant::value(const QByteArray &payload, int *value) const
{
    // Anything that is not JSON with a numeric "value" returns false and leaves -1, which no
    // register can hold.
    const QJsonValue field = QJsonDocument::fromJson(payload).object().value(QLatin1String("value"));
    *value = field.toInt(-1);
    return field.isDouble();
}

QJsonObject NodeRedContestant::versions() const
{
    // Reads the version from the installed package itself; an unreadable file gives an empty
    // string.
    auto packageVersion = [this](const char *package) {
        QFile file(dir_ + QStringLiteral("/node_modules/%1/package.json").arg(QLatin1String(package)));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("version")).toString()
                                              : QString();
    };
    // Asks the same "node" from the path that start() launches. If it cannot run, the version is
    // empty.
    QProcess node;
    node.start(QStringLiteral("node"), {QStringLiteral("--version")});
    node.waitForFinished(10000);
    return {{QStringLiteral("node"), QString::fromUtf8(node.readAllStandardOutput().trimmed())},
            {QStringLiteral("node-red"), packageVersion("node-red")},
            {QStringLiteral("node-red-contrib-modbus"), packageVersion("node-red-contrib-modbus")}};
}

void NodeRedContestant::stop()
{
    stopProcess(process_, kStopMs);
}

QByteArray NodeRedContestant::logTail() const
{
    // The log lies in the temporary directory, so it can be read only while this object exists.
    QFile log(user_dir_.filePath(QStringLiteral("node-red.log")));
    if (!log.open(QIODevice::ReadOnly))
        return QByteArray();
    // Cuts at 2,000 bytes, not at a line, so the first line returned may be incomplete.
    const QByteArray all = log.readAll();
    return all.right(2000);
}
