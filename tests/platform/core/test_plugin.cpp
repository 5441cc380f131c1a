// A library for the loader tests: one export, built twice with different answers.
extern "C" __attribute__((visibility("default"))) int pm_test_answer() {
    return PM_ANSWER;
}

extern "C" __attribute__((visibility("hidden"))) int pm_test_hidden() {
    return 1;
}
