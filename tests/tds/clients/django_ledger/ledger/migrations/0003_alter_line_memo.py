from django.db import migrations, models


class Migration(migrations.Migration):
    dependencies = [("ledger", "0002_voucher_status")]
    operations = [migrations.AlterField(model_name="line", name="memo", field=models.CharField(max_length=100, null=True))]
