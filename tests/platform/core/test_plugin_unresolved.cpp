// A library that needs a function nobody provides: it must fail to load, not fail later.
extern "C" int pm_test_nowhere();

extern "C" int pm_test_answer() {
    return pm_test_nowhere();
}
