// The log handler's lines per second against a plain fprintf loop writing lines of the same length
// to a file in the same folder, in the same run.
//
//   build/bin/bench_applog [LINES]
//
// The handler keeps each day's file open and writes every line in one call, unbuffered, so that a
// crash loses nothing already logged; the fprintf loop buffers in the C library. Printed: both
// figures and their ratio (the target is at least 0.10).
#include "AppLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? QByteArray(argv[1]).toInt() : 500000;
    QTemporaryDir dir;
    const QString message = QStringLiteral("ReturnBindingStatus: binding of 京A12345 taken by the server");

    double plainPerSecond = 0;
    {
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("plain.txt")));
        std::FILE *file = std::fopen(path.constData(), "ab");
        if (!file)
            return 1;
        const QByteArray text = message.toUtf8();
        const QByteArray stamp =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ddd")).toUtf8();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < lines; ++i)
            std::fprintf(file, "File:(%s) Line:(%d) Function:%s %s (%s)\r\n",
                "../vidstation/OutboxSender.cpp", 120 + (i & 7), "void OutboxSender::onReply(bool)",
                text.constData(), stamp.constData());
        std::fclose(file);
        plainPerSecond = lines / (double(clock.nsecsElapsed()) / 1e9);
    }

    double handlerPerSecond = 0;
    {
        AppLog::setFolder(dir.filePath(QStringLiteral("log")));
        messageHandler = nullptr;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < lines; ++i) {
            const QMessageLogContext context("../vidstation/OutboxSender.cpp", 120 + (i & 7),
                "void OutboxSender::onReply(bool)", "default");
            outputMessage(QtDebugMsg, context, message);
        }
        AppLog::flush(); // the lines on disk, not only queued
        handlerPerSecond = lines / (double(clock.nsecsElapsed()) / 1e9);
        if (!AppLog::writeError().isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(AppLog::writeError()));
            return 1;
        }
    }

    std::printf("lines %d\n", lines);
    std::printf("plain fprintf loop: %.0f lines/s\n", plainPerSecond);
    std::printf(
        "log handler: %.0f lines/s; ratio %.3f\n", handlerPerSecond, handlerPerSecond / plainPerSecond);
    return 0;
}
