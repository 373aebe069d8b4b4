/* Compiled, not run, by the tests of tests/CMakeLists.txt: a C caller of the ABI that hands
   an entry the handle it asks for compiles, and one that hands it another handle does not.
   HANDLE_MIX names the mix-up; without it every call is right. */
#include <stddef.h>

#include "component/QelNetNative.h"

int32_t Caller(QelNetComponent* component, QelNetPen* pen, QelNetRequest* request, QelNetContextWindow* window) {
    int32_t code = 0;
#if !defined(HANDLE_MIX)
    return QelNet_Release(component, &code) + QelNet_PenRequest(pen, request, &code) +
           QelNet_ContextWindowPost(window, NULL, &code);
#elif HANDLE_MIX == 1 /* a pen where a component is asked for */
    (void)component, (void)request, (void)window;
    return QelNet_Release(pen, &code);
#elif HANDLE_MIX == 2 /* a component where a pen is asked for */
    (void)pen, (void)request, (void)window;
    return QelNet_PenReset(component, &code);
#elif HANDLE_MIX == 3 /* a pen where a request is asked for */
    (void)component, (void)request, (void)window;
    return QelNet_PenRequest(pen, pen, &code);
#elif HANDLE_MIX == 4 /* a component where a context window is asked for */
    (void)pen, (void)request, (void)window;
    return QelNet_ContextWindowPost(component, NULL, &code);
#endif
}
