// SIGUSR1 starts the debugger server of a running process: the handler
// posts a semaphore, the "SignalInspector" thread asks the owning
// environment's thread to start the IO thread.
#ifndef SRC_INSPECTOR_DEBUG_SIGNAL_H_
#define SRC_INSPECTOR_DEBUG_SIGNAL_H_

namespace vorn::inspector {

class Agent;

// Registers the agent of the environment that owns the inspector; starts
// the thread and installs the handler when asked. Environment thread.
void ArmDebugSignal(Agent* agent, bool start_signal_handler);
// Wakes the owning environment's loop. Any thread.
void SendDebugSignalAsync();

}  // namespace vorn::inspector

#endif  // SRC_INSPECTOR_DEBUG_SIGNAL_H_
