/* A command's exit status is RC: a non-zero one raises ERROR, a command
   that cannot be started raises FAILURE, or ERROR when only ERROR is
   trapped. Each is caught by CALL ON and by SIGNAL ON. */
trace off
call on error name on_error
'Errors 3'
say 'after CALL ON ERROR: rc' rc
'Errors 0'
say 'no condition: rc' rc
call off error
signal on error
'Errors 4'
say 'not reached'

error:
say 'SIGNAL ON ERROR: line' sigl 'rc' rc 'description' condition('D')
call on failure name on_failure
'no_such_program_tamrin_test'
say 'after CALL ON FAILURE: rc' rc
call off failure
signal on failure
'no_such_program_tamrin_test with words'
say 'not reached'

failure:
say 'SIGNAL ON FAILURE: rc' rc 'description' condition('D')
signal off failure
signal on error name error_instead
'no_such_program_tamrin_test'
say 'not reached'

error_instead:
say 'FAILURE with only ERROR trapped:' condition('C') 'rc' rc
signal off error
'Errors 300'
say 'low 8 bits of the exit code: rc' rc
exit

on_error:
say 'CALL ON ERROR: rc' rc 'condition' condition('C') 'description' condition('D')
return

on_failure:
say 'CALL ON FAILURE: rc' rc 'condition' condition('C')
return
