// An ALSA sequencer with nobody else on it, preloaded into Qtractor where the
// kernel has none (no /dev/snd/seq: a virtual machine without sound): Qtractor
// starts no session without its MIDI engine, which opens the sequencer first.
// Every call that takes a sequencer handle is answered here and never reaches
// alsa-lib; the MIDI engine sees its own client, its queue and its ports, and
// no other client, port or event. Audio goes through JACK as usual.
#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstring>

namespace
{
struct Sequencer
{
    int nextPort = 0;
};

Sequencer* sequencer(snd_seq_t* handle) { return reinterpret_cast<Sequencer*>(handle); }

constexpr int firstUserClient = 128; // where the kernel numbers the clients of applications
constexpr unsigned int unitSkew = 0x10000; // the queue runs at the speed of its timer
} // namespace

extern "C"
{
int snd_seq_open(snd_seq_t** handle, const char*, int, int)
{
    *handle = reinterpret_cast<snd_seq_t*>(new Sequencer);
    return 0;
}

int snd_seq_close(snd_seq_t* handle)
{
    delete sequencer(handle);
    return 0;
}

int snd_seq_client_id(snd_seq_t*) { return firstUserClient; }
int snd_seq_set_client_name(snd_seq_t*, const char*) { return 0; }
int snd_seq_alloc_queue(snd_seq_t*) { return 0; }
int snd_seq_free_queue(snd_seq_t*, int) { return 0; }
int snd_seq_control_queue(snd_seq_t*, int, int, int, snd_seq_event_t*) { return 0; }
int snd_seq_set_queue_timer(snd_seq_t*, int, snd_seq_queue_timer_t*) { return 0; }
int snd_seq_set_queue_tempo(snd_seq_t*, int, snd_seq_queue_tempo_t*) { return 0; }

int snd_seq_get_queue_tempo(snd_seq_t*, int, snd_seq_queue_tempo_t* tempo)
{
    std::memset(tempo, 0, snd_seq_queue_tempo_sizeof());
    snd_seq_queue_tempo_set_skew(tempo, unitSkew);
    snd_seq_queue_tempo_set_skew_base(tempo, unitSkew);
    return 0;
}

int snd_seq_get_queue_status(snd_seq_t*, int, snd_seq_queue_status_t* status)
{
    std::memset(status, 0, snd_seq_queue_status_sizeof());
    return 0;
}

int snd_seq_create_simple_port(snd_seq_t* handle, const char*, unsigned int, unsigned int)
{
    return sequencer(handle)->nextPort++;
}

int snd_seq_delete_simple_port(snd_seq_t*, int) { return 0; }
int snd_seq_set_port_info(snd_seq_t*, int, snd_seq_port_info_t*) { return 0; }
int snd_seq_get_port_info(snd_seq_t*, int, snd_seq_port_info_t*) { return -ENOENT; }
int snd_seq_get_any_port_info(snd_seq_t*, int, int, snd_seq_port_info_t*) { return -ENOENT; }
int snd_seq_get_any_client_info(snd_seq_t*, int, snd_seq_client_info_t*) { return -ENOENT; }
int snd_seq_query_next_client(snd_seq_t*, snd_seq_client_info_t*) { return -ENOENT; }
int snd_seq_query_next_port(snd_seq_t*, snd_seq_port_info_t*) { return -ENOENT; }
int snd_seq_query_port_subscribers(snd_seq_t*, snd_seq_query_subscribe_t*) { return -ENOENT; }
int snd_seq_subscribe_port(snd_seq_t*, snd_seq_port_subscribe_t*) { return 0; }
int snd_seq_unsubscribe_port(snd_seq_t*, snd_seq_port_subscribe_t*) { return 0; }

// Nothing ever arrives: no descriptor to wait on, no event pending.
int snd_seq_poll_descriptors_count(snd_seq_t*, short) { return 0; }
int snd_seq_poll_descriptors(snd_seq_t*, struct pollfd*, unsigned int, short) { return 0; }
int snd_seq_event_input_pending(snd_seq_t*, int) { return 0; }

int snd_seq_event_input(snd_seq_t*, snd_seq_event_t** event)
{
    *event = nullptr;
    return -EAGAIN;
}

int snd_seq_event_output(snd_seq_t*, snd_seq_event_t*) { return 0; }
int snd_seq_event_output_direct(snd_seq_t*, snd_seq_event_t*) { return 0; }
int snd_seq_drain_output(snd_seq_t*) { return 0; }
int snd_seq_drop_output(snd_seq_t*) { return 0; }
int snd_seq_drop_input(snd_seq_t*) { return 0; }
int snd_seq_remove_events(snd_seq_t*, snd_seq_remove_events_t*) { return 0; }
}
