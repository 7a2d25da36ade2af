"""A small ledger as its last migration leaves it: vouchers and their lines."""
from django.db import models


class Voucher(models.Model):
    number = models.CharField(max_length=20, unique=True)
    title = models.CharField(max_length=50)
    made = models.DateTimeField()
    total = models.DecimalField(max_digits=12, decimal_places=2)


class Line(models.Model):
    voucher = models.ForeignKey(Voucher, on_delete=models.CASCADE, related_name="lines")
    account = models.CharField(max_length=20)
    amount = models.DecimalField(max_digits=12, decimal_places=2)
    note = models.CharField(max_length=100, null=True)

    class Meta:
        unique_together = [("voucher", "account")]
        indexes = [models.Index(fields=["account"], name="line_account_idx")]
