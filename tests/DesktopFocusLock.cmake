# Read by CTest after the discovered MistwrightTests. The tests that show the editor
# in a window on the desktop take the display's keyboard focus, of which an X
# display (and a Wine desktop) has one: two such test programs at once take it from
# each other, and a knob loses the focus a key press was meant for. They share one
# lock, so that ctest -j runs them one at a time; every other test runs beside them.
foreach (test IN LISTS MistwrightTests_TESTS)
    if (test MATCHES "^(HostedEditor|EditorWindow)\\.")
        set_tests_properties ("${test}" PROPERTIES RESOURCE_LOCK desktopFocus)
    endif()
endforeach()
