// A library that loads but exports no DllGetClassObject.
extern "C" __attribute__((visibility("default"))) int OstrelTestNothingHere() {
  return 0;
}
