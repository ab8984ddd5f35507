/* The function package's names and environments are there at the first
   look, whatever the run did before it */
say 1 + 1
say rxfuncquery('MessageBox') rxfuncquery('GetProfile') rxfuncquery('NoSuchFunction')
address globalv 'put'
say 'globalv rc' (rc \= -3)
call rxfuncdrop 'WinVersion'
say rxfuncquery('WinVersion')
