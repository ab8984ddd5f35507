/* Interest and amortisation schedules with ** and FORMAT */
numeric digits 15
grand = 0
do loan = 1 to 3000
  principal = 10000 + loan * 250.50
  rate = (3 + loan // 7 * 0.375) / 1200
  months = 60 + (loan // 5) * 12
  payment = principal * rate / (1 - (1 + rate) ** (-months))
  balance = principal; paid = 0
  do m = 1 to months
    interest = balance * rate
    balance = balance + interest - payment
    paid = paid + interest
  end
  grand = grand + paid
  if loan // 600 = 0 then
    say right(loan, 4) format(principal, 8, 2) format(payment, 6, 2) format(paid, 8, 2)
end
say 'interest paid' format(grand, , 2)
