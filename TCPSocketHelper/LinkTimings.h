#ifndef LINKTIMINGS_H
#define LINKTIMINGS_H

// The deadlines and periods of the server link and of the outbox sender, in milliseconds. The
// defaults are the station's figures; the coordinator hands one value to both, so a test can run the
// real objects with short ones.
struct LinkTimings
{
    static constexpr int DefaultConnectTimeoutMs = 5000;
    static constexpr int DefaultReconnectMs = 2000;
    static constexpr int DefaultHeartbeatMs = 2000;
    // Ten heartbeat periods without a reply of any kind.
    static constexpr int DefaultSilenceLimitMs = 10 * DefaultHeartbeatMs;
    static constexpr int DefaultReplyTimeoutMs = 10000;
    static constexpr int DefaultIdleCheckMs = 5000;
    static constexpr int DefaultFailureReminderMs = 10 * 60 * 1000;
    // An outcome the database did not take is written again after 1 s, 2 s, 4 s, ... at most 30 s.
    static constexpr int DefaultWriteRetryMs = 1000;
    static constexpr int DefaultWriteRetryMaxMs = 30000;

    // An attempt that neither connects nor fails within this is given up.
    int connectTimeoutMs = DefaultConnectTimeoutMs;
    // From a lost connection or a failed attempt to the next attempt.
    int reconnectMs = DefaultReconnectMs;
    int heartbeatMs = DefaultHeartbeatMs;
    // A connection that brings no reply of any kind for this long is given up.
    int silenceLimitMs = DefaultSilenceLimitMs;
    // A binding without its reply after this long goes again on a new connection.
    int replyTimeoutMs = DefaultReplyTimeoutMs;
    // While nothing waits, the outbox is looked at again after this long (a technician may requeue).
    int idleCheckMs = DefaultIdleCheckMs;
    // While the server stays away, a reminder in the log this often.
    int failureReminderMs = DefaultFailureReminderMs;
    int writeRetryMs = DefaultWriteRetryMs;
    int writeRetryMaxMs = DefaultWriteRetryMaxMs;
};

#endif // LINKTIMINGS_H
