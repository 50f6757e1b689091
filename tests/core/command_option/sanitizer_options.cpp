// option_text keeps its heap pointer at offset 0 of a 20-byte object, so in
// a list every second pointer sits on a 4-byte boundary. The leak checker
// scans only 8-byte-aligned words unless told otherwise, and would report
// those texts as leaked.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
    return "use_unaligned=1";
}
