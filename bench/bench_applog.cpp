// The log handler's lines per second against a plain fprintf loop writing lines of the same length
// to a file in the same folder, in the same run.
//
//   build/bin/bench_applog [LINES]
//
// The handler's callers only queue; its writer thread keeps each day's file open and writes every
// line in one call, unbuffered, so that a crash loses nothing already logged; the fprintf loop buffers
// in the C library. Printed: the figures and the ratios to the loop (the target is at least 0.10).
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

    // The handler's figures: lines per second as the caller sees them (formatted and queued) and
    // until the last is on disk; once with one text over and over (folded after 100 lines), once with
    // every text distinct (every line written).
    struct Figures
    {
        double callerPerSecond = 0;
        double diskPerSecond = 0;
    };
    messageHandler = nullptr;
    const auto run = [&](const QString &folder, bool distinct, Figures *figures) {
        AppLog::setFolder(dir.filePath(folder));
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < lines; ++i) {
            const QMessageLogContext context("../vidstation/OutboxSender.cpp", 120 + (i & 7),
                "void OutboxSender::onReply(bool)", "default");
            outputMessage(QtDebugMsg, context,
                distinct ? message + QStringLiteral(" #") + QString::number(i) : message);
        }
        figures->callerPerSecond = lines / (double(clock.nsecsElapsed()) / 1e9);
        AppLog::flush(); // the lines on disk, not only queued
        figures->diskPerSecond = lines / (double(clock.nsecsElapsed()) / 1e9);
        return AppLog::writeError().isEmpty();
    };
    Figures same;
    Figures distinct;
    if (!run(QStringLiteral("log"), false, &same) || !run(QStringLiteral("log2"), true, &distinct)) {
        std::fprintf(stderr, "%s\n", qPrintable(AppLog::writeError()));
        return 1;
    }

    std::printf("lines %d\n", lines);
    std::printf("plain fprintf loop: %.0f lines/s\n", plainPerSecond);
    std::printf("log handler, one text: %.0f lines/s on disk (caller %.0f); ratio %.3f\n", same.diskPerSecond,
        same.callerPerSecond, same.diskPerSecond / plainPerSecond);
    std::printf("log handler, distinct texts: %.0f lines/s on disk (caller %.0f); ratio %.3f\n",
        distinct.diskPerSecond, distinct.callerPerSecond, distinct.diskPerSecond / plainPerSecond);
    return 0;
}
