/* Calls into the test libraries: their stubs are generated from this
 * archive's undefined symbols, as the executable's are from its archives. */
#define DECLARE(prefix)                                                      \
  double prefix##mix(int, long, short, char, long, long, double, double,    \
                     double, double, double, double, float, double, long,   \
                     double);                                               \
  double prefix##sum(int, ...);                                             \
  int prefix##loads(void);                                                  \
  long prefix##twice(long);

/* A declaration alone leaves no undefined symbol, so a library gets stubs just for the functions
   called below: first_, for instance, needs twice and nothing else. */
DECLARE(args_)
DECLARE(race_)
DECLARE(hooked_)
DECLARE(first_)

double call_args_mix(void) {
  /* The first six integers and eight floating values fill the argument registers; 7 and the final
     0.5 go on the stack. */
  return args_mix(1, 2, 3, 4, 5, 6, 0.5, 0.25, 0.125, 1, 2, 3, 4.0f, 5, 7,
                  0.5);
}
/* 4 counts the doubles that follow. Their sum is 6.0. */
double call_args_sum(void) { return args_sum(4, 1.5, 2.5, 3.0, -1.0); }
int call_args_loads(void) { return args_loads(); }
long call_race_twice(long value) { return race_twice(value); }
double call_race_sum(double a, double b) { return race_sum(2, a, b); }
long call_hooked_twice(long value) { return hooked_twice(value); }
int call_hooked_loads(void) { return hooked_loads(); }
long call_first_twice(long value) { return first_twice(value); }
