#ifndef SINGLETON_H
#define SINGLETON_H

#include <QMutex>
#include <QMutexLocker>
#include <QScopedPointer>

// One lazily created instance of T, deleted at process exit.
template<typename T> class Singleton
{
public:
    static T &getInstance();

private:
    Singleton() = default;
    ~Singleton() = default;
    Singleton(const Singleton &);
    Singleton &operator=(const Singleton &);

    static QMutex mutex;
    static QScopedPointer<T> instance;
};

template<typename T> QMutex Singleton<T>::mutex;

template<typename T> QScopedPointer<T> Singleton<T>::instance;

template<typename T> T &Singleton<T>::getInstance()
{
    // The check happens under the lock: an unlocked first look at the scoped pointer would be a
    // data race with the thread that fills it.
    QMutexLocker locker(&mutex);
    if (instance.isNull())
        instance.reset(new T);
    return *instance;
}

#endif // SINGLETON_H
