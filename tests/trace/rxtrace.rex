/* Run with RXTRACE=?R in the environment: the run starts tracing results
   interactively; once the input ends it runs on without pausing. */
n = 2 + 3
say 'n is' n
say 'done'
