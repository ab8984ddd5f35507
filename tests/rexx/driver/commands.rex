/* Commands under the COMMAND environment run as system processes; RC is
   their exit status. Output the program wrote before a command comes first. */
say 'first'
'echo second'
say 'rc' rc
'sh -c "exit 7"'
say 'rc' rc
'no_such_program_tamrin_test'
say 'rc' rc
'echo one two | tr a-z A-Z'
say 'rc' rc
address NOSUCH 'anything'
say 'rc' rc
