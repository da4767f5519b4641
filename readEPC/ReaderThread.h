#ifndef READERTHREAD_H
#define READERTHREAD_H

class QThread;
class ReadEPCControl;

// The reader link on a worker thread of its own, as both programs run it. Construction creates
// the link, moves it to a new thread and starts that thread; stop() (or destruction) ends the
// thread and deletes the link and its port on that thread, where they live.
class ReaderThread
{
public:
    ReaderThread();
    ~ReaderThread();
    ReaderThread(const ReaderThread &) = delete;
    ReaderThread &operator=(const ReaderThread &) = delete;

    // Null once stopped.
    ReadEPCControl *reader() const { return m_Reader; }
    QThread *thread() const { return m_Thread; }

    void stop();

private:
    QThread *m_Thread;
    ReadEPCControl *m_Reader;
};

#endif // READERTHREAD_H
