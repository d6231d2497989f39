#ifndef VHCTLPROCESS_H
#define VHCTLPROCESS_H

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// vhctl run as a process, as an integrator runs it.
class VhctlProcess
{
public:
    struct Result
    {
        bool finished = false;
        int exit_code = -1;
        QByteArray out;
        QByteArray err;

        QStringList outLines() const;
        QStringList errLines() const;
        // Standard output as one JSON object a line.
        QList<QJsonObject> records() const;
    };

    // Runs vhctl to its end (at most timeout_ms), feeding input to its standard input.
    static Result run(const QStringList &arguments, const QByteArray &input = QByteArray(),
                      int timeout_ms = 15000);

    // A vhctl that keeps running: start, read, interrupt, finish. Its standard
    // input and output are the files given (a terminal, say), else pipes.
    explicit VhctlProcess(const QStringList &arguments, const QString &input_file = QString(),
                          const QString &output_file = QString());
    ~VhctlProcess();
    bool started() const { return started_; }
    // Waits until standard output holds text (at most timeout_ms).
    bool waitForOutput(const QByteArray &text, int timeout_ms);
    void interrupt();   // SIGINT, as Ctrl-C
    Result finish(int timeout_ms = 15000);

    static QString program();
    // The environment vhctl runs in: this one, with the plug-in under test.
    static QProcessEnvironment environment();

private:
    QProcess process_;
    QByteArray out_;
    bool started_ = false;
};

#endif // VHCTLPROCESS_H
