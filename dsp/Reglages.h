#pragma once

// One block's settings in physical units, as the processor reads them from
// its parameters. The engine sanitises and snaps every field itself.
struct Reglages
{
    float threshold = -10.0f; // dB
    float ratio = 4.0f;       // 2, 4 or 10
    float attack = 10.0f;     // ms
    float release = 0.0f;     // s; 0 or less selects Auto release
    float makeUp = 0.0f;      // dB
    float mix = 100.0f;       // percent of compressed signal
    float scHpf = 0.0f;       // Hz; below 40 switches the side-chain filter off
};
