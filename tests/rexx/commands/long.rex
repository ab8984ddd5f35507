/* A command text over 1024 characters is refused with RC -1 and FAILURE;
   one of exactly 1024 runs. */
trace off
call on failure
'Errors 5' || copies(' ', 1024 - 8)
say 'at 1024: rc' rc
'Errors 5' || copies(' ', 1025 - 8)
say 'at 1025: rc' rc
exit

failure:
say 'FAILURE rc' rc 'length' length(condition('D'))
return
